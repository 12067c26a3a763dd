// SPDX-License-Identifier: MIT
#pragma once
// The window's stone frame as constant geometry in reference units (the
// 1600 x 1000 world, x right, y down): five pointed lancets, four
// quatrefoil lights in the spandrels between their heads and five round
// lights above their apexes; the pointed arch of one lancet; the outlines of
// the medallion shapes.
//
// Lancet k (0 to 4) runs from x = lancetLeft(k) = 90 + 292k to
// lancetRight(k) = 342 + 292k, springs at y = 300 and reaches down to
// y = 1160, below the world's bottom edge. Its head is an equilateral pointed
// arch whose apex lies at y = 300 - 126 sqrt 3. Pier g (0 to 3) is the
// stone between lancets g and g + 1.
//
// Arcs turn with increasing angle, from +x towards +y, so in this y-down
// space an angle between pi and 2 pi points upwards.

#include <array>
#include <vector>

#include "base/geometry.h"
#include "design/design.h"
#include "draw/path.h"

namespace orielux {

namespace Tracery {

// >>lancet spacing (reference units)
inline constexpr int kLancets = 5;
inline constexpr int kPiers = kLancets - 1;
inline constexpr double kLancetPitch = 292;  // from one lancet's left side to the next one's
inline constexpr double kLancetWidth = 252;
inline constexpr double kPierWidth = kLancetPitch - kLancetWidth;  // 40
constexpr double lancetLeft(int k) { return 90 + kLancetPitch * k; }
constexpr double lancetRight(int k) { return lancetLeft(k) + kLancetWidth; }
constexpr double lancetCentre(int k) { return lancetLeft(k) + kLancetWidth / 2; }  // its apex and crown too
constexpr double pierLeft(int g) { return lancetRight(g); }
constexpr double pierRight(int g) { return lancetLeft(g + 1); }
constexpr double pierCentre(int g) { return pierLeft(g) + kPierWidth / 2; }  // under a spandrel's quatrefoil

// Heights of the centres of the three medallions of every lancet.
inline constexpr std::array<double, 3> rows{432, 702, 972};
// Heights midway between the rows: the small lozenges and the saddle bars.
inline constexpr std::array<double, 2> bars{567, 837};
static_assert(bars.size() + 1 == rows.size());
static_assert(bars[0] == (rows[0] + rows[1]) / 2 && bars[1] == (rows[1] + rows[2]) / 2);

// Centres of the quatrefoil lights between the lancet heads, left to right
// (above the piers).
std::vector<Point> spandrels();
// Centres of the round lights above the apexes, left to right (above the
// lancets' centres).
std::vector<Point> crowns();

// Every glass opening as one path of kOpenings (fourteen) closed subpaths: the five
// lancets, the four quatrefoils, the five round lights, in that order. No two
// overlap, so both fill rules fill it alike. Built once; safe to read from
// any thread.
const Path& openings();
inline constexpr int kOpenings = kLancets + kPiers + kLancets;  // lancets, quatrefoils, round lights
static_assert(kOpenings == 14);

}  // namespace Tracery

// One pointed arch with straight sides: the sides rise from `base` to
// `spring`, and each half of the head is an arc of radius right - left
// centred on the opposite springing point.
struct ArchCurve {
    double left = 0;    // x of the left side
    double right = 0;   // x of the right side
    double spring = 0;  // y of the springing line
    double base = 0;    // y of the bottom of both sides, below spring

    // The curve at t, one unit of t per stretch: up the left side (0 to 1),
    // over the left arc to the apex (1 to 2), down the right arc (2 to 3),
    // down the right side (3 to 4). t is clamped, so t <= 0 gives
    // (left, base) and t >= 4 gives (right, base). t must be finite.
    Point point(double t) const;

    // Points roughly `every` units apart from (left, base) over the apex to
    // just short of (right, base): each stretch gets the nearest whole number
    // of points to its length / every (at least one), evenly spaced in t.
    // `every` must be above 0.
    std::vector<Point> points(double every) const;

    bool operator==(const ArchCurve&) const = default;
};

// A new closed path of the medallion outline `shape` centred on `centre`;
// r is the half width (the lozenge is 1.22 times taller than wide).
Path outline(Shape shape, Point centre, double r);

}  // namespace orielux
