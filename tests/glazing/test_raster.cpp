// SPDX-License-Identifier: MIT
// The glass painter's rasteriser: coverage as the exact covered area under
// both fill rules, strokes as the area within half their width of the line,
// and unions that cover each point once however many polygons hold it.

#include <gtest/gtest.h>

#include <algorithm>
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

// The union's coverage (0..255) of every pixel of a w x h box.
std::vector<int> united(const Contours& shape, int w, int h) {
    std::vector<int> out(std::size_t(w * h), 0);
    Rasteriser r;
    r.unite(shape, 0, shape.contours.size(), {0, 0, w, h}, [&](int y, int x0, int x1, const std::uint8_t* c) {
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

// The corners of a rectangle, turned one way or the other.
std::vector<Vec> corners(Rect r, bool reversed = false) {
    std::vector<Vec> v{{float(r.x), float(r.y)},
                       {float(r.x + r.width), float(r.y)},
                       {float(r.x + r.width), float(r.y + r.height)},
                       {float(r.x), float(r.y + r.height)}};
    if (reversed) std::reverse(v.begin(), v.end());
    return v;
}

// A closed contour that turns one way, thick enough inside for its stroke's
// inner side to meet itself at every turn, strokes to two rings a fill
// covers as their union does; others are not said to.
TEST(Raster, StrokesOfConvexContoursAreRingsThatAFillCoversAsTheirUnion) {
    struct Case {
        const char* name;
        std::vector<Vec> points;
        double width;
        bool ring;
    };
    std::vector<Vec> circle;
    for (int i = 0; i < 40; ++i)
        circle.push_back(
            {float(20 + 9 * std::cos(i * std::numbers::pi / 20)), float(15 + 7 * std::sin(i * std::numbers::pi / 20))});
    const Case cases[] = {
        {"an ellipse", circle, 1.5, true},
        {"a square", corners({6, 4, 20, 18}), 3, true},
        {"a square the other way round", corners({6, 4, 20, 18}, true), 3, true},
        {"an L, turning both ways", {{4, 4}, {30, 4}, {30, 10}, {12, 10}, {12, 24}, {4, 24}}, 2, false},
        {"a sliver thinner than the stroke", corners({6, 10, 24, 1.5}), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Contours shape;
        shape.begin();
        for (Vec v : c.points) shape.points.push_back(v);
        shape.end(true);
        Contours outline;
        const bool ring = stroke(shape, 0, {c.width, Join::round, Cap::butt}, 0.01, outline);
        EXPECT_EQ(ring, c.ring);
        if (!ring) continue;
        const std::vector<int> filled = coverage(outline, Rule::nonZero, 40, 30);
        const std::vector<int> union_ = united(outline, 40, 30);
        int worst = 0;
        for (std::size_t i = 0; i < filled.size(); ++i) worst = std::max(worst, std::abs(filled[i] - union_[i]));
        EXPECT_LE(worst, 1);
    }
}

TEST(Raster, UnionsCoverEachPointOnce) {
    struct Case {
        const char* name;
        std::vector<std::vector<Vec>> polygons;
        int x, y;
        double area;
    };
    // Where polygons overlap or meet inside a pixel, the union covers what
    // any of them covers, once, by the non-zero rule: not the sum of their
    // areas, which opposite turns cancel, nor the most that any one covers.
    const Case cases[] = {
        {"two sharing an edge, turned opposite ways",
         {corners({1, 1, 4.5, 8}), corners({5.5, 1, 4.5, 8}, true)},
         5,
         4,
         1},
        {"two sharing an edge, turned alike", {corners({1, 1, 4.5, 8}), corners({5.5, 1, 4.5, 8})}, 5, 4, 1},
        {"one overlapping another inside a pixel", {corners({2, 2, 2.5, 6}), corners({4.25, 2, 0.5, 6})}, 4, 4, 0.75},
        {"the same turned opposite ways: the overlap winds to zero",
         {corners({2, 2, 2.5, 6}), corners({4.25, 2, 0.5, 6}, true)},
         4,
         4,
         0.5},
        {"overlapping where both begin inside a row",
         {corners({2, 2.5, 2.5, 6}), corners({4.25, 2.5, 0.5, 6})},
         4,
         2,
         0.375},
        {"three over one pixel",
         {corners({3.1, 3, 0.5, 4}), corners({3.4, 3, 0.4, 4}), corners({3.7, 3, 0.2, 4})},
         3,
         5,
         0.8},
        {"two bars crossing", {corners({0, 5.25, 12, 0.5}), corners({5.25, 0, 0.5, 12})}, 5, 5, 0.75},
        {"a bow tie crossing itself inside a pixel", {{{2, 2}, {3, 3}, {3, 2}, {2, 3}}}, 2, 2, 0.5},
        {"one alone, its edge within a pixel", {corners({2.25, 3.5, 5, 4})}, 2, 5, 0.75},
        {"outside", {corners({2.25, 3.5, 5, 4})}, 9, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Contours shape;
        for (const auto& polygon : c.polygons) {
            shape.begin();
            for (Vec v : polygon) shape.points.push_back(v);
            shape.end(true);
        }
        EXPECT_NEAR(united(shape, 12, 12)[std::size_t(c.y * 12 + c.x)], c.area * 255, 0.6);
    }
}

TEST(Raster, UnionsOfOneShapeAreItsArea) {
    // An outline that does not cross itself is covered by exact area, as a
    // fill covers it.
    Path slope;  // below the line y = 1.3 + 0.37 x
    slope.addLines({{0, 1.3}, {20, 1.3 + 20 * 0.37}, {20, 20}, {0, 20}}, true);
    Path disc;
    disc.addEllipse({3.3, 2.7, 14.2, 13.9});
    for (const Path& path : {slope, disc}) {
        const Contours shape = flattened(path);
        const auto exact = coverage(shape, Rule::nonZero, 20, 20);
        const auto sampled = united(shape, 20, 20);
        for (std::size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(sampled[i], exact[i], 1) << i;
    }
    const auto sampled = united(flattened(slope), 20, 20);
    EXPECT_NEAR(sampled[5 * 20 + 10], (1 - 0.37 / 2) * 255, 0.6);
}

TEST(Raster, UnionsDoNotDependOnTheBoxOrItsRows) {
    Path panes;  // discs and a ring overlapping, turned both ways
    panes.addEllipse({3.3, 2.7, 30.2, 23.9});
    panes.addEllipse({20.1, 9.6, 20, 22.5});
    panes.addLines({{1, 30}, {46, 4}, {46, 8.5}, {1, 34.5}}, true);
    panes.addLines({{1, 14.5}, {1, 10}, {46, 36}, {46, 39.5}}, true);
    Contours shape = flattened(panes);
    const auto whole = united(shape, 48, 40);
    for (int rows : {1, 3, 7}) {
        SCOPED_TRACE(testing::Message() << rows << " rows at a time");
        Rasteriser r;
        std::vector<int> parts(whole.size(), 0);
        for (int top = 0; top < 40; top += rows)
            r.unite(shape, 0, shape.contours.size(), {0, top, 48, std::min(40, top + rows)},
                    [&](int y, int x0, int x1, const std::uint8_t* c) {
                        for (int x = x0; x < x1; ++x) parts[std::size_t(y * 48 + x)] = c[x - x0];
                    });
        EXPECT_EQ(parts, whole);
    }
}

}  // namespace
}  // namespace orielux::raster
