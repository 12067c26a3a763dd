// SPDX-License-Identifier: MIT
// The fast painter against pictures of its own, kept from before it was
// made faster (tests/glazing/reference, painted by `orielux_glass_compare
// paint`; scripts/glass-reference holds the large sizes to the same
// standard). A change for speed may move the coverage of an edge pixel by
// the rounding of a reordered sum, a level or two, and the rare pixel
// where two edges meet by more; within 2 levels on 99.5 % of the channels
// and nowhere more than 16 apart allows that and nothing else: a colour, a
// blend, a clip or a piece out of place shows on thousands of channels, or
// tens of levels away.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/fit.h"
#include "design/design.h"
#include "draw/fit_transform.h"
#include "glazing/glazier.h"
#include "glazing/picture_file.h"

namespace orielux {
namespace {

TEST(Reference, TheFastPainterKeepsItsPictures) {
    struct Case {
        const char* file;
        std::uint64_t seed;
        int width, height;
    };
    const Case cases[] = {
        {"glass-1-160x100.png", 1, 160, 100},
        {"glass-7-160x100.png", 7, 160, 100},
        {"glass-5EED-160x100.png", 0x5EED, 160, 100},
        {"glass-1-320x200.png", 1, 320, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reference = test::readPicture(std::string(ORIELUX_GLASS_REFERENCES) + "/" + c.file);
        ASSERT_TRUE(reference);
        SplitMix64 rng(c.seed);
        const WindowDesign design = WindowDesign::random(rng, nullptr);
        const Fit fit = Fit::forView({double(c.width), double(c.height)});
        auto image = Glazier::render(design, {double(c.width), double(c.height)}, fitTransform(fit, 1), fit.s);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, reference->width);
        ASSERT_EQ(image->height, reference->height);
        const test::PictureDifference d = test::difference(*reference, *image);
        EXPECT_TRUE(test::keepsThePicture(d))
            << 100 * d.within2 << " % of channels within 2 levels, largest difference " << d.largest << " at (" << d.x
            << ", " << d.y << ")";
    }
}

}  // namespace
}  // namespace orielux
