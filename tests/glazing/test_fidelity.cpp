// SPDX-License-Identifier: MIT
// The fast painter against the plain one, its reference: the same designs
// painted both ways must agree pixel by pixel but for the anti-aliasing of
// edges, which the two rasterisers compute differently.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/fit.h"
#include "design/design.h"
#include "draw/context.h"
#include "draw/fit_transform.h"
#include "glazing/fast_shading.h"
#include "glazing/glazier.h"
#include "support/sanitized.h"

namespace orielux {
namespace {

// The sizes painted (the quick pass at scale 1 and at scale 2), with the
// share of pixels that must agree to within two levels, over the whole image
// and away from the cames, and the share within sixteen. The two rasterisers
// differ along every edge, most along the cames and thin strokes: the
// reference samples fifteen sub-rows in any row where an outline has a
// corner (a group of cames is one outline with a corner at every pane) and
// flattens its strokes' curves its own way; ours takes the exact area, and
// for a stroke's outlines samples sixteen sub-rows where they cross. An
// edge pixel between dark lead and bright glass is off by up to a fifteenth
// of the contrast; edges are a larger share of a smaller image. Anything
// else that goes wrong (a colour, a blend, a piece out of place) shows as
// differences far from the cames or well beyond sixteen levels.
struct Size2 {
    int width, height;
    double within2, within2Glass, within16;
};

// Where the cames lie: every group of cames stroked at its width plus two
// pixels on each side, and every solder joint, on a grey bitmap (white: a
// came or next to one).
GreyImage cameMask(const WindowDesign& design, Size2 size, const Affine& transform, double unit) {
    auto scratch = Bitmap::create(size.width, size.height);
    auto mask = GreyBitmap::create(size.width, size.height);
    Context glassContext(*scratch);
    glassContext.concat(transform);
    Glazier glazier(glassContext, design);
    glazier.glass();

    Context m(*mask);
    m.concat(transform);
    m.setStrokeColour(Colour::grey(1));
    m.setFillColour(Colour::grey(1));
    m.setLineJoin(LineJoin::round);
    m.setLineCap(LineCap::round);
    const double margin = 2 / unit;  // two pixels, in reference units
    for (const LeadKey& key : glazier.leadOrder()) {
        m.setLineWidth(key.width + 2 * margin);
        m.stroke(glazier.leadGroup(key).path);
    }
    for (Point p : glazier.joints())
        m.fillEllipse({p.x - 2.3 - margin, p.y - 2.3 - margin, 4.6 + 2 * margin, 4.6 + 2 * margin});
    return mask->image();
}

struct Agreement {
    double within2 = 0;          // share of pixels within 2 levels in every channel
    double within2Glass = 0;     // the same away from the cames
    double within16 = 0;         // share of pixels within 16 levels
    int worstAwayFromCames = 0;  // the largest difference away from the cames
};

Agreement compare(const RgbaImage& fast, const RgbaImage& plain, const GreyImage& cames) {
    long all = 0, close = 0, near = 0, glass = 0, closeGlass = 0;
    int worst = 0;
    for (int y = 0; y < fast.height; ++y)
        for (int x = 0; x < fast.width; ++x) {
            const std::uint8_t* a = fast.pixel(x, y);
            const std::uint8_t* b = plain.pixel(x, y);
            int d = 0;
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
            ++all;
            close += d <= 2;
            near += d <= 16;
            if (cames.at(x, y) < 128) {
                ++glass;
                closeGlass += d <= 2;
                worst = std::max(worst, d);
            }
        }
    return {double(close) / double(all), glass ? double(closeGlass) / double(glass) : 1.0, double(near) / double(all),
            worst};
}

TEST(Fidelity, FastPainterAgreesWithThePlainOne) {
    const Fit fit = Fit::forView({1440, 900});
    SplitMix64 rng(0x5EEDF00Dull);
    WindowDesign previous;
    Agreement lowest[2] = {{1, 1, 1, 0}, {1, 1, 1, 0}};
    const int designs = test::kSanitized ? 3 : 10;
    for (int n = 0; n < designs; ++n) {
        const WindowDesign design = WindowDesign::random(rng, n ? &previous : nullptr);
        previous = design;
        for (Size2 size : {Size2{576, 360, 0.87, 0.95, 0.997}, Size2{1152, 720, 0.91, 0.98, 0.998}}) {
            SCOPED_TRACE(testing::Message()
                         << "design " << n << " (seed " << design.seed << "), " << size.width << " x " << size.height);
            const double p = size.width / 1440.0;
            const Affine transform = fitTransform(fit, p);
            const double unit = p * fit.s;
            const Size pixels{double(size.width), double(size.height)};
            auto fast = Glazier::render(design, pixels, transform, unit, {GlassPainter::fast, 2});
            auto plain = Glazier::render(design, pixels, transform, unit, {GlassPainter::plain, 1});
            ASSERT_TRUE(fast && plain);
            const Agreement a = compare(*fast, *plain, cameMask(design, size, transform, unit));
            EXPECT_GE(a.within2, size.within2);
            EXPECT_GE(a.within2Glass, size.within2Glass);
            EXPECT_GE(a.within16, size.within16);
            EXPECT_LE(a.worstAwayFromCames, 12);
            Agreement& low = lowest[size.width == 576 ? 0 : 1];
            low.within2 = std::min(low.within2, a.within2);
            low.within2Glass = std::min(low.within2Glass, a.within2Glass);
            low.within16 = std::min(low.within16, a.within16);
            low.worstAwayFromCames = std::max(low.worstAwayFromCames, a.worstAwayFromCames);
        }
    }
    for (int i = 0; i < 2; ++i)
        std::printf(
            "fidelity at %s: lowest shares within 2 levels %.2f %% (%.2f %% away from the cames), within 16 "
            "%.2f %%; worst away from the cames %d levels\n",
            i ? "1152 x 720" : "576 x 360", 100 * lowest[i].within2, 100 * lowest[i].within2Glass,
            100 * lowest[i].within16, lowest[i].worstAwayFromCames);
}

// The outlines of a group of cames, one path each (the group's path holds
// them all, each from a move).
std::vector<Path> outlinesOf(const Path& group) {
    std::vector<Path> out;
    std::size_t k = 0;
    const auto& points = group.points();
    for (Path::Verb verb : group.verbs()) {
        switch (verb) {
        case Path::Verb::move:
            out.emplace_back();
            out.back().moveTo(points[k++]);
            break;
        case Path::Verb::line: out.back().lineTo(points[k++]); break;
        case Path::Verb::cubic:
            out.back().cubicTo(points[k], points[k + 1], points[k + 2]);
            k += 3;
            break;
        case Path::Verb::close: out.back().close(); break;
        }
    }
    return out;
}

// Where the cames meet: the pixels where the stroke of a whole group of
// cames (every outline at `widthScale` times the came's width, within the
// group's clip) covers at least a quarter of a pixel more than the stroke
// of any one of its outlines alone: at junctions and where one outline
// leaves another. White there, black elsewhere; the reference draws both.
GreyImage cameJunctions(const Glazier& glazier, Size2 size, const Affine& transform, double widthScale) {
    const std::size_t n = std::size_t(size.width) * std::size_t(size.height);
    std::vector<std::uint8_t> all(n, 0);
    // Strokes the path into a bitmap of the pixels it can reach (its bounds,
    // widened by the stroke, at a whole-pixel offset) and takes the larger
    // coverage into `into`. A context's space has its origin at the bottom
    // left, y up; rows count from the top.
    auto stroke = [&](const LeadKey& key, const Path& path, std::vector<std::uint8_t>& into) {
        const Rect r = path.bounds();
        const double reach = widthScale * key.width;
        double left = 1e300, low = 1e300, right = -1e300, high = -1e300;
        for (Point corner : {Point{r.minX() - reach, r.minY() - reach}, Point{r.maxX() + reach, r.minY() - reach},
                             Point{r.minX() - reach, r.maxY() + reach}, Point{r.maxX() + reach, r.maxY() + reach}}) {
            const Point p = transform.apply(corner);
            left = std::min(left, p.x), right = std::max(right, p.x);
            low = std::min(low, p.y), high = std::max(high, p.y);
        }
        const int x0 = std::max(0, int(std::floor(left)) - 2), x1 = std::min(size.width, int(std::ceil(right)) + 2);
        const int y0 = std::max(0, size.height - int(std::ceil(high)) - 2);
        const int y1 = std::min(size.height, size.height - int(std::floor(low)) + 2);
        if (x1 <= x0 || y1 <= y0) return;
        auto bitmap = GreyBitmap::create(x1 - x0, y1 - y0);
        {
            Context m(*bitmap);
            m.concat(Affine::translation(-x0, -(size.height - y1)));
            m.concat(transform);
            if (key.clip) m.clip(*key.clip, FillRule::evenOdd);
            m.setStrokeColour(Colour::grey(1));
            m.setLineJoin(LineJoin::round);
            m.setLineCap(LineCap::round);
            m.setLineWidth(widthScale * key.width);
            m.stroke(path);
        }
        const GreyImage covered = bitmap->image();
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                std::uint8_t& pixel = into[std::size_t(y) * std::size_t(size.width) + std::size_t(x)];
                pixel = std::max(pixel, covered.at(x - x0, y - y0));
            }
    };
    for (const LeadKey& key : glazier.leadOrder()) {
        const Path& group = glazier.leadGroup(key).path;
        std::vector<std::uint8_t> one(n, 0), whole(n, 0);
        for (const Path& outline : outlinesOf(group)) stroke(key, outline, one);
        stroke(key, group, whole);
        for (std::size_t i = 0; i < n; ++i)
            if (whole[i] >= one[i] + 64) all[i] = 255;
    }
    GreyImage out;
    out.width = size.width;
    out.height = size.height;
    out.bytes.assign(all.begin(), all.end());
    return out;
}

// A design painted step by step: the glass alone, then with the matte, then
// with the lead. Without the cord overlay, which neither the matte nor the
// lead depends on.
struct Steps {
    RgbaImage glass, matte, lead;
};

Steps paintSteps(GlassPainter painter, const WindowDesign& design, Size2 size, const Affine& transform, double unit) {
    const Size pixels{double(size.width), double(size.height)};
    Steps steps;
    if (painter == GlassPainter::plain) {
        auto bitmap = Bitmap::create(size.width, size.height);
        Context context(*bitmap);
        context.concat(transform);
        context.setInterpolation(Interpolation::high);
        Glazier glazier(context, design, std::nullopt);
        glazier.glass();
        steps.glass = bitmap->image();
        glazier.matte(pixels, transform, unit);
        steps.matte = bitmap->image();
        glazier.lead();
        steps.lead = bitmap->image();
        return steps;
    }
    // The fast painter's bitmap is taken whole: one shading for each step.
    for (int last = 0; last < 3; ++last) {
        FastShading shading(pixels, transform, 0);
        Glazier glazier(shading, design, false);
        glazier.glass();
        if (last >= 1) glazier.matte(pixels, transform, unit);
        if (last >= 2) glazier.lead();
        shading.paint(2);
        (last == 0 ? steps.glass : last == 1 ? steps.matte : steps.lead) = shading.takeImage();
    }
    return steps;
}

// How much a step darkened the pixels of a region: one less the ratio of
// their summed red, green and blue after it to before it.
double darkening(const RgbaImage& before, const RgbaImage& after, const GreyImage& region) {
    double was = 0, is = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            if (region.at(x, y) < 128) continue;
            for (int c = 0; c < 3; ++c) {
                was += before.pixel(x, y)[c];
                is += after.pixel(x, y)[c];
            }
        }
    return was > 0 ? 1 - is / was : 0;
}

// Where the outlines of one group of cames share pixels (pane beside pane,
// and at every junction) the fast painter darkens the glass by the matte,
// and covers it by the lead, as much as the reference does, which strokes
// the group as one path: the union of the outlines' strokes, not the most
// any one of them covers.
TEST(Fidelity, MatteAndLeadDarkenAsMuchWhereTheCamesMeet) {
    // The matte's share of darkening within three quarters of a point of
    // the reference's, the lead's within two and a half (its cames and
    // their highlights are sampled differently by the two rasterisers at
    // the junctions' partly covered pixels). The largest of each over
    // every outline stroked alone fell short by two and a half and ten
    // points at 320 x 200.
    constexpr double kMatteTolerance = 0.0075, kLeadTolerance = 0.025;
    const Fit fit = Fit::forView({1440, 900});
    struct Case {
        Size2 size;
        std::uint64_t seed;
    };
    const Case cases[] = {{{320, 200, 0, 0, 0}, 5}, {{320, 200, 0, 0, 0}, 0x5EEDF00Dull}, {{576, 360, 0, 0, 0}, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << ", seed " << c.seed);
        SplitMix64 rng(c.seed);
        const WindowDesign design = WindowDesign::random(rng, nullptr);
        const double p = c.size.width / 1440.0;
        const Affine transform = fitTransform(fit, p);
        const double unit = p * fit.s;
        GreyImage matteRegion, leadRegion;
        {
            auto scratch = Bitmap::create(c.size.width, c.size.height);
            Context context(*scratch);
            context.concat(transform);
            Glazier glazier(context, design, std::nullopt);
            glazier.glass();
            matteRegion = cameJunctions(glazier, c.size, transform, 2.2);
            leadRegion = cameJunctions(glazier, c.size, transform, 1);
        }
        const Steps fast = paintSteps(GlassPainter::fast, design, c.size, transform, unit);
        const Steps plain = paintSteps(GlassPainter::plain, design, c.size, transform, unit);
        const double matteFast = darkening(fast.glass, fast.matte, matteRegion);
        const double mattePlain = darkening(plain.glass, plain.matte, matteRegion);
        const double leadFast = darkening(fast.matte, fast.lead, leadRegion);
        const double leadPlain = darkening(plain.matte, plain.lead, leadRegion);
        std::printf("%d x %d, seed %llu: the matte darkens %.2f %% (reference %.2f %%), the lead %.2f %% (%.2f %%)\n",
                    c.size.width, c.size.height, static_cast<unsigned long long>(c.seed), 100 * matteFast,
                    100 * mattePlain, 100 * leadFast, 100 * leadPlain);
        EXPECT_NEAR(matteFast, mattePlain, kMatteTolerance);
        EXPECT_NEAR(leadFast, leadPlain, kLeadTolerance);
    }
}

TEST(Fidelity, EveryNumberOfBandsPaintsTheSameBitmap) {
    const Fit fit = Fit::forView({1440, 900});
    SplitMix64 rng(77);
    const WindowDesign design = WindowDesign::random(rng, nullptr);
    const Size2 size{700, 437, 0, 0, 0};  // bands of uneven height
    const double p = size.width / 1440.0;
    const Size pixels{double(size.width), double(size.height)};
    auto one = Glazier::render(design, pixels, fitTransform(fit, p), p * fit.s, {GlassPainter::fast, 1});
    ASSERT_TRUE(one);
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto many = Glazier::render(design, pixels, fitTransform(fit, p), p * fit.s, {GlassPainter::fast, threads});
        ASSERT_TRUE(many);
        EXPECT_TRUE(*many == *one);
    }
}

TEST(Fidelity, BothPaintersRefuseTheSameSizes) {
    SplitMix64 rng(5);
    const WindowDesign design = WindowDesign::random(rng, nullptr);
    struct Case {
        const char* name;
        Size pixels;
    };
    const Case cases[] = {{"empty", {0, 10}},
                          {"wider than any bitmap", {40000, 4}},
                          {"taller than any bitmap", {4, 40000}},
                          {"one over the widest bitmap", {kMaxBitmapSide + 1.0, 4}},
                          {"one over the tallest bitmap", {4, kMaxBitmapSide + 1.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Affine transform{c.pixels.width / 1600, 0, 0, -c.pixels.width / 1600, 0, c.pixels.height};
        EXPECT_FALSE(Glazier::render(design, c.pixels, transform, 1, {GlassPainter::fast, 1}));
        EXPECT_FALSE(Glazier::render(design, c.pixels, transform, 1, {GlassPainter::plain, 1}));
    }
}

}  // namespace
}  // namespace orielux
