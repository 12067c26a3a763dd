// The glass painter's rasteriser: coverage as the exact covered area under
// both fill rules, strokes as the area within half their width of the line.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "glazing/raster.h"

namespace orielux::raster {
namespace {

// Coverage (0..255) of every pixel of a w x h box.
std::vector<int> coverage(const Contours& shape, Rule rule, int w, int h) {
    std::vector<int> out(std::size_t(w * h), 0);
    Rasteriser r;
    r.fill(shape, 0, shape.contours.size(), rule, {0, 0, w, h}, [&](int y, int x0, int x1, const std::uint8_t* c) {
        for (int x = x0; x < x1; ++x) out[std::size_t(y * w + x)] = c[x - x0];
    });
    return out;
}

Contours flattened(const Path& path) {
    Contours c;
    flatten(path, Affine::identity(), 0.01, c);
    return c;
}

TEST(Raster, EdgePixelsHoldTheCoveredArea) {
    struct Case {
        const char* name;
        Path path;
        int x, y;
        double area;
    };
    Path rect;
    rect.addRect({2.25, 3.5, 5, 4});
    Path slope;  // below the line y = 1.3 + 0.37 x
    slope.addLines({{0, 1.3}, {20, 1.3 + 20 * 0.37}, {20, 20}, {0, 20}}, true);
    const Case cases[] = {
        {"left side of a rectangle", rect, 2, 5, 0.75},
        {"top left corner", rect, 2, 3, 0.75 * 0.5},
        {"right side", rect, 7, 5, 0.25},
        {"under a slope", slope, 10, 5, 1 - (0.0 + 0.37) / 2},
        {"inside", rect, 4, 5, 1},
        {"outside", rect, 9, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cov = coverage(flattened(c.path), Rule::nonZero, 20, 20);
        EXPECT_NEAR(cov[std::size_t(c.y * 20 + c.x)], c.area * 255, 0.6);
    }
}

TEST(Raster, FillRulesDecideTheHoleOfTwoNestedSquares) {
    Path path;  // both squares turn the same way
    path.addRect({1, 1, 10, 10});
    path.addRect({4, 4, 4, 4});
    const Contours shape = flattened(path);
    EXPECT_EQ(coverage(shape, Rule::nonZero, 12, 12)[5 * 12 + 5], 255);
    EXPECT_EQ(coverage(shape, Rule::evenOdd, 12, 12)[5 * 12 + 5], 0);
    EXPECT_EQ(coverage(shape, Rule::evenOdd, 12, 12)[2 * 12 + 2], 255);
}

TEST(Raster, AreaDoesNotDependOnTheBoxOrItsRows) {
    Path disc;
    disc.addEllipse({3.3, 2.7, 40.2, 33.9});
    const Contours shape = flattened(disc);
    const auto whole = coverage(shape, Rule::nonZero, 48, 40);
    Rasteriser r;
    std::vector<int> parts(whole.size(), 0);
    for (int top = 0; top < 40; top += 7)
        r.fill(shape, 0, 1, Rule::nonZero, {0, top, 48, std::min(40, top + 7)},
               [&](int y, int x0, int x1, const std::uint8_t* c) {
                   for (int x = x0; x < x1; ++x) parts[std::size_t(y * 48 + x)] = c[x - x0];
               });
    EXPECT_EQ(parts, whole);
    double sum = 0;
    for (int v : whole) sum += v / 255.0;
    EXPECT_NEAR(sum, std::numbers::pi * 20.1 * 16.95, 0.5);
}

TEST(Raster, StrokesCoverHalfTheirWidthEachSide) {
    struct Case {
        const char* name;
        StrokeStyle style;
        double area;  // of the stroke of a polyline 20 along, then 10 down
    };
    // The two sides' bands overlap by r x r inside the corner; the join
    // fills the outside of the corner; caps add at both ends.
    const double w = 2, r = w / 2, pi = std::numbers::pi;
    const double bands = 30 * w - r * r;
    const Case cases[] = {
        {"butt caps, miter join", {w, Join::miter, Cap::butt}, bands + r * r},
        {"round caps, round join", {w, Join::round, Cap::round}, bands + pi * r * r / 4 + pi * r * r},
        {"square caps, bevel join", {w, Join::bevel, Cap::square}, bands + r * r / 2 + 2 * w * r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Contours line;
        line.begin();
        for (Vec v : {Vec{5, 5}, Vec{25, 5}, Vec{25, 15}}) line.points.push_back(v);
        line.end(false);
        Contours outline;
        stroke(line, 0, c.style, 0.01, outline);
        double sum = 0;
        for (int v : coverage(outline, Rule::nonZero, 32, 24)) sum += v / 255.0;
        EXPECT_NEAR(sum, c.area, 0.2);
    }
}

}  // namespace
}  // namespace orielux::raster
