// SPDX-License-Identifier: MIT
#pragma once
// The lights that reach the window at night: the street lamp and the
// headlights of a passing car, and the shadows of passers-by crossing the
// lamp's light. Positions and lengths in reference units. Pure.

#include <vector>

#include "base/geometry.h"
#include "design/palette.h"

namespace orielux {

struct NightLight {
    // A passer-by's shadow, drawn in the figure's own units: a across from
    // its centre, b downwards from `top`.
    struct Shadow {
        double x = 0;         // horizontal centre of the figure
        double top = 0;       // origin of the figure's frame
        double scale = 1;     // reference units per figure unit
        double stride = 0;    // how far the legs part at full stride, figure units
        double strength = 0;  // darkness at the core, 0 to 1

        // The factor, 0 to 1, by which this shadow multiplies the light at (x, y).
        double factor(double x, double y) const;

        bool operator==(const Shadow&) const = default;
    };

    Point spot;       // where the source is seen on the window
    RGB colour;       // colour times brightness; a sum <= 0.001 is off
    double pool = 0;  // sigma of the wash on the glass
    double poolStrength = 0;
    double core = 0;  // sigma of the bright source in the air
    double coreStrength = 0;
    double halo = 0;  // sigma of the softer glow around it
    double haloStrength = 0;
    double pair = 0;  // half the distance between a pair's two lights; <= 0: one light
    std::vector<Shadow> shadows;

    bool isOn() const { return colour.r + colour.g + colour.b > 0.001; }

    // The light the source sends to (x, y) through the air, shadows applied.
    RGB emission(double x, double y) const;

    bool operator==(const NightLight&) const = default;
};

}  // namespace orielux
