// SPDX-License-Identifier: MIT
#pragma once
// Small numeric helpers shared by the light, the dust, the scene and the
// painters. Plain doubles, no state; the formulas are fixed so that the same
// seed gives the same picture everywhere.

#include <algorithm>
#include <cmath>

namespace orielux {

// v clamped to 0…1.
inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// t²(3 − 2t) of v clamped to 0…1 first: 0 at and below 0, 1 at and above 1.
inline double smoothstep(double v) {
    const double t = clamp01(v);
    return t * t * (3 - 2 * t);
}

// a + (b − a) k, not clamped.
inline double lerp(double a, double b, double k) { return a + (b - a) * k; }

// Nearest integer, halves away from zero.
inline double nearest(double x) { return std::round(x); }

}  // namespace orielux
