// SPDX-License-Identifier: MIT
// Paths as geometry: arcs, curve bounds, point tests and flattening.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw/path.h"

namespace orielux {
namespace {

// Builds paths by hand or from the shape helpers and checks their geometry as numbers, without
// drawing anything. What is stored is read through verbs() and points(), which need separate
// indices because a move or line takes one point, a cubic three and a close none. What is derived
// is read through bounds(), contains() and polygons(). Comparisons are exact for stored corners
// and carry a tolerance where rounding, or a cubic standing in for a circle, comes in.
constexpr double kPi = std::numbers::pi;

void expectRect(Rect got, Rect want, double tolerance) {
    EXPECT_NEAR(got.minX(), want.minX(), tolerance);
    EXPECT_NEAR(got.minY(), want.minY(), tolerance);
    EXPECT_NEAR(got.maxX(), want.maxX(), tolerance);
    EXPECT_NEAR(got.maxY(), want.maxY(), tolerance);
}

TEST(PathArc, DirectionDecidesWhichWayRound) {
    struct Case {
        const char* name;
        double start, end;
        bool decreasing;
        Rect bounds;
    };
    // Decreasing from 0 to pi/2 runs through -pi/2 and -pi to -3pi/2, touching all four extremes,
    // hence the full 2 x 2 box. Increasing from 3pi/2 to 0 ends at 2pi instead, so x covers 0 to 1
    // and y covers -1 to 0.
    const Case kCases[] = {
        {"quarter, increasing", 0, kPi / 2, false, {0, 0, 1, 1}},
        {"quarter, decreasing: three quarters round", 0, kPi / 2, true, {-1, -1, 2, 2}},
        {"end below start, increasing: wraps forward", 3 * kPi / 2, 0, false, {0, -1, 1, 1}},
        {"end above start, decreasing: wraps back", 0, 3 * kPi / 2, true, {0, -1, 1, 1}},
        {"upper half in a y-down space", kPi, 2 * kPi, false, {-1, -1, 2, 1}},
    };
    // The polygon tolerance of 1e-4 limits the chords, while the 2e-5 check is on the vertices,
    // which lie on the curve itself. One cubic per quarter circle would stray by about 2.7e-4, so
    // longer arc pieces would fail here.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Path path;
        path.arc({0, 0}, 1, c.start, c.end, c.decreasing);
        expectRect(path.bounds(), c.bounds, 1e-9);
        // Every point of the curve lies on the circle.
        for (const auto& polygon : path.polygons(1e-4))
            for (Point p : polygon) EXPECT_NEAR(std::hypot(p.x, p.y), 1, 2e-5);
    }
}

TEST(PathArc, JoinsTheCurrentPointWithALineOnlyWhenApart) {
    Path touching;
    touching.moveTo({2, 0});
    touching.arc({0, 0}, 2, 0, kPi);
    EXPECT_EQ(std::count(touching.verbs().begin(), touching.verbs().end(), Path::Verb::line), 0);

    Path apart;
    apart.moveTo({5, 5});
    apart.arc({0, 0}, 2, 0, kPi);
    ASSERT_GE(apart.verbs().size(), 2u);
    EXPECT_EQ(apart.verbs()[1], Path::Verb::line);
    // Exact equality holds because the cosine and sine of 0 are exactly 1 and 0.
    EXPECT_EQ(apart.points()[1], (Point{2, 0}));
    EXPECT_EQ(apart.subpathCount(), 1);
}

TEST(Path, QuadraticCurveBecomesACubicWithControlsAtTwoThirds) {
    Path path;
    path.moveTo({0, 0});
    path.quadTo({3, 6}, {6, 0});
    ASSERT_EQ(path.verbs().back(), Path::Verb::cubic);
    const auto& p = path.points();
    // Each control lies two thirds of the way from an end to (3, 6): from (0, 0) that is (2, 4),
    // from (6, 0) it is (4, 4). Index 0 holds the move.
    EXPECT_NEAR(p[1].x, 2, 1e-12);
    EXPECT_NEAR(p[1].y, 4, 1e-12);
    EXPECT_NEAR(p[2].x, 4, 1e-12);
    EXPECT_NEAR(p[2].y, 4, 1e-12);
    // The curve's highest point is at half the control's height.
    expectRect(path.bounds(), {0, 0, 6, 3}, 1e-12);
}

TEST(Path, BoundsFollowTheCurvesNotTheirControlPoints) {
    Path ellipse;
    ellipse.addEllipse({10, 20, 30, 40});
    expectRect(ellipse.bounds(), {10, 20, 30, 40}, 1e-9);

    Path s;
    s.moveTo({0, 0});
    s.cubicTo({0, 10}, {10, -10}, {10, 0});
    const Rect b = s.bounds();
    // Here y = 30t(1 - t)(1 - 2t), which peaks near 2.89 at t = 0.21, well short of the control at
    // 10. Swapping t for 1 - t negates y, so the lowest point mirrors the highest.
    EXPECT_GT(b.maxY(), 2);
    EXPECT_LT(b.maxY(), 10);
    EXPECT_NEAR(b.maxY(), -b.minY(), 1e-12);

    EXPECT_EQ(Path().bounds(), Rect{});
}

TEST(Path, ContainsUnderBothRules) {
    // A square with a square hole traced the same way round (winding 2
    // inside the hole), and a second ring traced the other way (winding 0).
    Path same, opposite;
    same.addRect({0, 0, 10, 10});
    same.addRect({3, 3, 4, 4});
    opposite.addRect({0, 0, 10, 10});
    // Starts along y where the hole above starts along x, so its winding of -1 cancels the outer
    // square's +1.
    opposite.addLines({{3, 3}, {3, 7}, {7, 7}, {7, 3}}, true);
    struct Case {
        const char* name;
        const Path* path;
        Point p;
        bool nonZero, evenOdd;
    };
    const Case kCases[] = {
        {"ring", &same, {1, 1}, true, true},
        {"hole, same way round", &same, {5, 5}, true, false},
        {"hole, opposite way round", &opposite, {5, 5}, false, false},
        {"outside", &same, {11, 5}, false, false},
        {"left of everything", &same, {-1, 5}, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.path->contains(c.p, FillRule::nonZero), c.nonZero);
        EXPECT_EQ(c.path->contains(c.p, FillRule::evenOdd), c.evenOdd);
    }
}

TEST(Path, ContainsFollowsCurvesClosely) {
    Path circle;
    circle.addEllipse({-100, -100, 200, 200});
    // The cubic circle strays from the true one by about 0.03 at radius 100.
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * kPi * i / 64;
        SCOPED_TRACE(i);
        // The margin of 0.1 on either side exceeds the 0.03 stray but still catches coarse
        // flattening.
        EXPECT_TRUE(circle.contains({99.9 * std::cos(a), 99.9 * std::sin(a)}, FillRule::nonZero));
        EXPECT_FALSE(circle.contains({100.1 * std::cos(a), 100.1 * std::sin(a)}, FillRule::nonZero));
    }
}

TEST(Path, OpenSubpathsCountAsClosedForContains) {
    Path triangle;
    triangle.moveTo({0, 0});
    triangle.lineTo({10, 0});
    triangle.lineTo({0, 10});
    // The side left undrawn runs from (0, 10) back to (0, 0).
    EXPECT_TRUE(triangle.contains({2, 2}, FillRule::nonZero));
    EXPECT_FALSE(triangle.contains({8, 8}, FillRule::nonZero));
}

TEST(Path, DrawingAfterACloseStartsANewSubpathAtTheOldStart) {
    Path path;
    path.moveTo({1, 1});
    path.lineTo({5, 1});
    path.close();
    path.lineTo({1, 5});
    EXPECT_EQ(path.subpathCount(), 2);
    // The verbs are move, line, close, move, line: the lineTo after the close inserts the second
    // move itself.
    EXPECT_EQ(path.verbs()[3], Path::Verb::move);
    EXPECT_EQ(path.points()[2], (Point{1, 1}));
}

TEST(Path, AddPathAppendsTransformedSubpaths) {
    Path square;
    square.addRect({0, 0, 1, 1});
    Path both;
    both.addPath(square);
    // after() applies the scaling first, giving x from 10 to 12; the other order would give 20 to
    // 22.
    both.addPath(square, Affine::translation(10, 0).after(Affine::scaling(2, 3)));
    EXPECT_EQ(both.subpathCount(), 2);
    expectRect(both.bounds(), {0, 0, 12, 3}, 1e-12);
    EXPECT_TRUE(both.contains({11, 2}, FillRule::nonZero));
}

TEST(Path, PolygonsStayWithinTheirTolerance) {
    Path circle;
    circle.addEllipse({-50, -50, 100, 100});
    for (double tolerance : {1.0, 0.1, 0.01}) {
        SCOPED_TRACE(tolerance);
        auto polygons = circle.polygons(tolerance);
        ASSERT_EQ(polygons.size(), 1u);
        const auto& ring = polygons[0];
        // Midpoints of the chords stay near the circle (the cubic's own
        // error of about 0.014 aside).
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            Point m{(ring[i].x + ring[i + 1].x) / 2, (ring[i].y + ring[i + 1].y) / 2};
            // The difference is signed, so only chords cutting inside the circle can fail.
            EXPECT_LT(50 - std::hypot(m.x, m.y), tolerance + 0.02);
        }
    }
}

}  // namespace
}  // namespace orielux
