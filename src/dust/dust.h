// SPDX-License-Identifier: MIT
#pragma once
// Dust drifting in the air between the viewer and the window. Each mote is a
// soft disc that wanders slowly and twinkles as it turns, and shows only
// where light crosses the air: the daylight through the glass and, at night,
// the street lamp and passing headlights seen through the glass. A few large,
// out-of-focus bokeh motes float nearest to the viewer.
//
// The motes are made once from a seed; every frame `instances` turns them into
// records for the dust pass, skipping motes that are off the drawable or too
// faint to see. All motion is a function of the scene time.

#include <cstdint>
#include <span>
#include <vector>

#include "base/fit.h"
#include "base/frame.h"
#include "base/geometry.h"
#include "dust/night_light.h"
#include "light/wall_light.h"

namespace orielux {

// One daylight grid in the air: the wall light, the direction of the sun's
// rays (the ray through a point at depth z meets the glass at
// (x - sun.x*z/sun.z, y - sun.y*z/sun.z)) and its mixing weight. The grid is
// borrowed for the call; an entry without a grid lights nothing.
struct AirLightEntry {
    const WallLight* light = nullptr;
    Vec3 sun;
    double weight = 0;
};

class Dust {
public:
    struct Mote {
        double u0 = 0;         // horizontal start, a fraction 0..1 of the wrap-around field
        double v0 = 0;         // vertical start, a fraction 0..1
        double z = 0;          // depth in front of the glass, reference units (the eye is at 1500)
        double du = 0;         // horizontal drift, field fractions per second
        double dv = 0;         // vertical drift, field fractions per second (mostly down)
        double wander = 0;     // amplitude of the slow sideways sway, field fractions
        double period = 0;     // time scale of the sway, seconds
        double phase = 0;      // phase of the sway, radians
        double spin = 0;       // rate of the twinkle, radians per second
        double spinPhase = 0;  // phase of the twinkle, radians
        double size = 0;       // diameter at the glass plane, reference units
        bool bokeh = false;    // a large out-of-focus mote

        bool operator==(const Mote&) const = default;
    };

    // `count` ordinary motes followed by `bokeh` bokeh motes, eleven draws of
    // a SplitMix64 seeded with `seed` per mote. The total must not be
    // negative.
    Dust(int count, int bokeh, std::uint64_t seed);

    // The visible motes at a scene time (seconds), in the motes' order.
    // `lights`: the daylight grids in use; `strength`: the daylight in the
    // air (<= 0.002: none); `night`: the night lights in use, counted only
    // when `glass`, the transmission of the window on show, is given (and
    // then only those that are on); `fit`: the scene's fit; `scale`: the
    // drawable's pixels per view point; `viewSize`: the drawable's size in
    // view points. Positions and radii of the records are in drawable
    // pixels, origin top left. Allocates only its result. Call on the thread
    // that composes frames; the arguments must not change during the call.
    std::vector<MoteInstance> instances(double sceneTime, std::span<const AirLightEntry> lights, double strength,
                                        std::span<const NightLight> night, const Transmission* glass, const Fit& fit,
                                        double scale, Size viewSize) const;

    std::vector<Mote> motes;  // never changed after construction
};

}  // namespace orielux
