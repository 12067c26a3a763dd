// SPDX-License-Identifier: MIT
#pragma once
// The sky behind the window over a 480-second day: where the sun or the moon
// stands, how strong and what colour it is, the open sky, the afterglow at
// dusk and dawn, the night weight, and two kinds of cloud. Everything is a
// pure, allocation-free function of a time (seconds, unreduced; each
// function reduces it where it needs the phase), safe on any thread: the
// light of the sky takes the light time (the cycle time, or the real sun's
// time of day when the light follows it), the clouds the cycle time.
// Positions are in reference units (1600 x 1000, y down); colours are
// sRGB-encoded, roughly 0 to 1.

#include <cstdint>

#include "base/geometry.h"
#include "design/palette.h"

namespace orielux {

// The length of the window's day in seconds of cycle time: the light, the
// real sun's clock laid onto it and the scene's design changes all repeat
// with it.
inline constexpr double kCycle = 480;

namespace Day {

struct Light {
    Point body;             // the sun by day, the moon by night
    double direct = 0;      // the body's wide light in the sky
    double disc = 0;        // the body's disc and corona
    double discRadius = 0;  // 40 for the sun, 110 for the moon
    double moon = 0;        // the moon's strength on the glass; 0 by day
    RGB bodyColour;
    double skyLevel = 0;
    RGB skyColour;
    double night = 0;  // 0 by day, 1 at full night
    Point glow;        // centre of the afterglow
    double glowStrength = 0;
    RGB glowColour;

    bool operator==(const Light&) const = default;
};

Light light(double lightTime);

}  // namespace Day

namespace Sky {

// A lattice hash of two whole numbers held as doubles, in [0, 1].
double hash(double x, double y);
// Three octaves of value noise, in [0, 1]; fbm(0, 0) is 0.
double fbm(double x, double y);
// The drifting veil's transmission at a reference point, 0.38 to 1.
double veil(double x, double y, double cycleTime);
// The gain of the body's light through the veil around it: about 1.034 in a
// clear sky, up to about 2.35 behind the thickest veil. Costs 81 veil
// samples on a 9 x 9 grid around the body; call it once per light grid.
double veilGain(double cycleTime);
// The same around a body standing at `body` (the body of Day::light at
// another time than the veil's, when the light follows another clock).
double veilGain(const Point& body, double cycleTime);
// How much of the sun gets past passing clouds, 0.2 to 1.
double sunVisible(double cycleTime);

}  // namespace Sky

}  // namespace orielux
