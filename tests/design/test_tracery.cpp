// SPDX-License-Identifier: MIT
// The window's stone frame, the lancet arch and the medallion outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "design/tracery.h"

namespace orielux {
namespace {

constexpr double kPi = std::numbers::pi;
const double kSqrt3 = std::sqrt(3.0);

// Subpath `index` of a path, as a path of its own.
Path subpath(const Path& path, int index) {
    Path out;
    int current = -1;
    std::size_t k = 0;
    for (Path::Verb verb : path.verbs()) {
        if (verb == Path::Verb::move) ++current;
        const bool mine = current == index;
        switch (verb) {
        case Path::Verb::move:
            if (mine) out.moveTo(path.points()[k]);
            k += 1;
            break;
        case Path::Verb::line:
            if (mine) out.lineTo(path.points()[k]);
            k += 1;
            break;
        case Path::Verb::cubic:
            if (mine) out.cubicTo(path.points()[k], path.points()[k + 1], path.points()[k + 2]);
            k += 3;
            break;
        case Path::Verb::close:
            if (mine) out.close();
            break;
        }
    }
    return out;
}

TEST(TraceryOpenings, FourteenClosedSubpathsWithinTheirBox) {
    const Path& openings = Tracery::openings();
    EXPECT_EQ(openings.subpathCount(), 14);
    EXPECT_EQ(std::count(openings.verbs().begin(), openings.verbs().end(), Path::Verb::close), 14);
    const Rect b = openings.bounds();
    EXPECT_NEAR(b.minX(), 90, 1e-9);
    EXPECT_NEAR(b.maxX(), 1510, 1e-9);
    EXPECT_NEAR(b.minY(), 17, 1e-9);
    EXPECT_NEAR(b.maxY(), 1160, 1e-9);
    EXPECT_EQ(&openings, &Tracery::openings());  // built once
}

TEST(TraceryOpenings, PointsInsideAndOutside) {
    struct Case {
        const char* name;
        Point p;
        bool inside;
    };
    const Case kCases[] = {
        {"just above the first apex", {Tracery::lancetCentre(0), 81}, false},
        {"just below the first apex", {Tracery::lancetCentre(0), 82}, true},
        {"centre of the first quatrefoil", {Tracery::pierCentre(0), 112}, true},
        {"between lancet head and quatrefoil", {300, 112}, false},
        {"centre of the last round light", {Tracery::lancetCentre(4), 36}, true},
        {"gap between lancets", {Tracery::pierCentre(0), 700}, false},
        {"lancet bottom, below the world", {1000, 1159}, true},
        {"below the lancets", {1000, 1161}, false},
        {"apex of the last lancet", {Tracery::lancetCentre(4), 300 - 126 * kSqrt3 + 0.01}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Tracery::openings().contains(c.p, FillRule::nonZero), c.inside);
        EXPECT_EQ(Tracery::openings().contains(c.p, FillRule::evenOdd), c.inside);
    }
}

TEST(TraceryOpenings, NoTwoOpeningsOverlap) {
    const Path& openings = Tracery::openings();
    for (double y = 10; y < 1170; y += 3.7)
        for (double x = 85; x < 1515; x += 3.3)
            ASSERT_EQ(openings.contains({x, y}, FillRule::nonZero), openings.contains({x, y}, FillRule::evenOdd))
                << x << "," << y;
}

TEST(TraceryOpenings, SpandrelsMatchTheQuatrefoilOutline) {
    const auto spandrels = Tracery::spandrels();
    ASSERT_EQ(spandrels.size(), 4u);
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const Point c = spandrels[std::size_t(j)];
        EXPECT_EQ(c, (Point{Tracery::pierCentre(j), 112}));
        const Path foil = subpath(Tracery::openings(), 5 + j);
        const Path outline = orielux::outline(Shape::quatrefoil, c, 56);
        int inside = 0;
        for (double y = c.y - 60; y <= c.y + 60; y += 0.9)
            for (double x = c.x - 60; x <= c.x + 60; x += 0.9) {
                const bool in = foil.contains({x, y}, FillRule::nonZero);
                ASSERT_EQ(in, outline.contains({x, y}, FillRule::nonZero)) << x << "," << y;
                inside += in;
            }
        EXPECT_GT(inside, 5000);  // the lobes really are there
    }
}

TEST(Tracery, ConstantsOfTheFrame) {
    EXPECT_EQ(Tracery::rows, (std::array<double, 3>{432, 702, 972}));
    EXPECT_EQ(Tracery::bars, (std::array<double, 2>{567, 837}));
    const auto crowns = Tracery::crowns();
    ASSERT_EQ(crowns.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(crowns[std::size_t(k)], (Point{Tracery::lancetCentre(k), 36}));
}

// The spacing of the lancets and piers, written out once here.
TEST(Tracery, LancetAndPierSpacing) {
    struct Case {
        const char* name;
        double value, expected;
    };
    const Case kCases[] = {
        {"first lancet's left side", Tracery::lancetLeft(0), 90},
        {"last lancet's left side", Tracery::lancetLeft(4), 90 + 4 * 292},
        {"first lancet's right side", Tracery::lancetRight(0), 342},
        {"third lancet's centre", Tracery::lancetCentre(2), 90 + 2 * 292 + 126},
        {"first pier's left side", Tracery::pierLeft(0), 342},
        {"first pier's right side", Tracery::pierRight(0), 382},
        {"last pier's left side", Tracery::pierLeft(3), 342 + 3 * 292},
        {"last pier's right side", Tracery::pierRight(3), 382 + 3 * 292},
        {"second pier's centre", Tracery::pierCentre(1), 362 + 292},
        {"lancet width", Tracery::kLancetWidth, 252},
        {"pier width", Tracery::kPierWidth, 40},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.expected);
    }
    EXPECT_EQ(Tracery::kLancets, 5);
    EXPECT_EQ(Tracery::kPiers, 4);
}

const ArchCurve kLancet{Tracery::lancetLeft(0), Tracery::lancetRight(0), 300, 1160};

TEST(ArchCurve, PointAlongTheStretches) {
    struct Case {
        const char* name;
        double t;
        Point want;
    };
    const Case kCases[] = {
        {"bottom left", 0, {90, 1160}},
        {"below zero", -3, {90, 1160}},
        {"half way up the left side", 0.5, {90, 730}},
        {"left springing point", 1, {90, 300}},
        {"middle of the left arc", 1.5, {342 - 126 * kSqrt3, 174}},
        {"apex", 2, {216, 300 - 126 * kSqrt3}},
        {"right springing point", 3, {342, 300}},
        {"end", 4, {342, 1160}},
        {"beyond the end", 7.25, {342, 1160}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Point p = kLancet.point(c.t);
        EXPECT_NEAR(p.x, c.want.x, 1e-9);
        EXPECT_NEAR(p.y, c.want.y, 1e-9);
    }
}

TEST(ArchCurve, PointsAtSpacing) {
    const auto points = kLancet.points(7.4);
    // 860 / 7.4 rounds to 116 on each side, 84 pi / 7.4 to 36 on each arc.
    ASSERT_EQ(points.size(), 304u);
    EXPECT_EQ(points[0], kLancet.point(0));
    EXPECT_EQ(points[116], kLancet.point(1));
    EXPECT_EQ(points[152], kLancet.point(2));
    EXPECT_EQ(points[188], kLancet.point(3));
    EXPECT_EQ(points[303], kLancet.point(3 + 115.0 / 116));  // short of the end
    // Evenly spaced in angle along the arcs.
    const double chord = std::hypot(points[117].x - points[116].x, points[117].y - points[116].y);
    EXPECT_NEAR(chord, 2 * 252 * std::sin(kPi / 3 / 36 / 2), 1e-9);

    const auto sparse = kLancet.points(5000);
    ASSERT_EQ(sparse.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sparse[std::size_t(i)], kLancet.point(i));
}

TEST(Outline, LozengeCorners) {
    const Path lozenge = outline(Shape::lozenge, {0, 0}, 10);
    const std::vector<Point> want{{0, -12.2}, {10, 0}, {0, 12.2}, {-10, 0}};
    ASSERT_EQ(lozenge.points().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(lozenge.points()[i].x, want[i].x, 1e-12);
        EXPECT_NEAR(lozenge.points()[i].y, want[i].y, 1e-12);
    }
    EXPECT_EQ(lozenge.verbs().back(), Path::Verb::close);
}

TEST(Outline, ShapesAreClosedAndSpanTheirRadius) {
    struct Case {
        const char* name;
        Shape shape;
        Rect bounds;
        Point inside, outside;
    };
    const Case kCases[] = {
        {"circle", Shape::circle, {90, 190, 20, 20}, {107, 200}, {107.5, 207.5}},
        {"quatrefoil", Shape::quatrefoil, {90, 190, 20, 20}, {104, 204}, {107.5, 207.5}},
        {"lozenge", Shape::lozenge, {90, 187.8, 20, 24.4}, {100, 211}, {106, 206}},
        // The barbs reach 0.8 r out along the diagonals, beyond the lobes.
        {"barbed", Shape::barbed, {90, 190, 20, 20}, {105.5, 205.5}, {103, 209.5}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Path path = outline(c.shape, {100, 200}, 10);
        EXPECT_EQ(path.subpathCount(), 1);
        EXPECT_EQ(path.verbs().back(), Path::Verb::close);
        const Rect b = path.bounds();
        EXPECT_NEAR(b.minX(), c.bounds.minX(), 1e-9);
        EXPECT_NEAR(b.maxX(), c.bounds.maxX(), 1e-9);
        EXPECT_NEAR(b.minY(), c.bounds.minY(), 1e-9);
        EXPECT_NEAR(b.maxY(), c.bounds.maxY(), 1e-9);
        EXPECT_TRUE(path.contains({100, 200}, FillRule::nonZero));
        EXPECT_TRUE(path.contains(c.inside, FillRule::nonZero));
        EXPECT_FALSE(path.contains(c.outside, FillRule::nonZero));
    }
}

}  // namespace
}  // namespace orielux
