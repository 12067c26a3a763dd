// SPDX-License-Identifier: MIT
// A developer's tool for changes to the glass painter that must keep its
// pictures (scripts/glass-reference runs it):
//
//   orielux_glass_compare compare A.png B.png
//       how far two pictures are apart; exits 1 when B does not keep A
//       (more than 2 levels apart on over 0.5 % of the channels, or any
//       channel more than 16 apart), 2 when either cannot be read
//   orielux_glass_compare paint SEED WxH OUT.png
//       the glass of the design WindowDesign::random draws from SEED,
//       painted by the fast painter through the fit of a W x H view at
//       pixel scale 1: the pictures tests/glazing/reference holds

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fit.h"
#include "design/design.h"
#include "draw/fit_transform.h"
#include "draw/png.h"
#include "glazing/glazier.h"
#include "glazing/picture_file.h"

namespace {

using namespace orielux;

int compare(const char* first, const char* second) {
    const auto a = test::readPicture(first);
    const auto b = test::readPicture(second);
    if (!a || !b) {
        std::fprintf(stderr, "orielux_glass_compare: cannot read %s\n", a ? second : first);
        return 2;
    }
    if (a->width != b->width || a->height != b->height) {
        std::printf("%s: %d x %d against %d x %d\n", second, b->width, b->height, a->width, a->height);
        return 1;
    }
    const test::PictureDifference d = test::difference(*a, *b);
    const bool kept = test::keepsThePicture(d);
    std::printf("%s: %.4f %% of channels within 2 levels, largest difference %d (at %d, %d)%s\n", second,
                100 * d.within2, d.largest, d.x, d.y, kept ? "" : ": NOT KEPT");
    return kept ? 0 : 1;
}

int paint(const char* seedText, const char* sizeText, const char* out) {
    const std::uint64_t seed = std::strtoull(seedText, nullptr, 0);
    int w = 0, h = 0;
    if (std::sscanf(sizeText, "%dx%d", &w, &h) != 2 || w < 1 || h < 1) {
        std::fprintf(stderr, "orielux_glass_compare: a size is WxH\n");
        return 2;
    }
    SplitMix64 rng(seed);
    const WindowDesign design = WindowDesign::random(rng, nullptr);
    const Fit fit = Fit::forView({double(w), double(h)});
    auto image = Glazier::render(design, {double(w), double(h)}, fitTransform(fit, 1), fit.s);
    std::FILE* file = std::fopen(out, "wb");
    if (!image || !file || !writePng(*image, file)) {
        std::fprintf(stderr, "orielux_glass_compare: cannot paint %s\n", out);
        if (file) std::fclose(file);
        return 2;
    }
    return std::fclose(file) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "compare" && argc == 4) return compare(argv[2], argv[3]);
    if (command == "paint" && argc == 5) return paint(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: orielux_glass_compare compare A.png B.png\n"
                 "       orielux_glass_compare paint SEED WxH OUT.png\n");
    return 2;
}
