// SPDX-License-Identifier: MIT
#pragma once
// What of the sky reaches the room, on coarse grids over the 1600 x 1000
// reference world (x to the right, y down):
//
// - the sky grid, WallLight::sky: the sky's colour behind the window on cells
//   of 10 units, 162 x 102 cells, cell (j, i) standing for the point
//   (10j, 10i), four floats per cell (r, g, b, 0), index (162i + j)*4 + c;
//   it reaches one cell beyond the world on the right and at the bottom so
//   that bilinear lookups anywhere in the world have four neighbours;
// - Transmission: what the glass lets through, premultiplied sRGB-encoded
//   colour 0..1 per cell of 2.5 units (0 on stone, lead or nothing);
// - WallLight: the sky times the transmission on the same 2.5-unit cells.
//
// Both 2.5-unit grids hold 640 x 400 cells, cell (j, i) standing for its
// centre ((j + 0.5)*2.5, (i + 0.5)*2.5), three floats per cell, index
// (640i + j)*3 + c, and share the soft sampler of WallGrid.
//
// Everything here is pure: it reads only its arguments and the daylight
// model, and may run on any thread. Grids are flat arrays of single floats so
// that the dust can sample them for every mote and frame.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "base/fit.h"
#include "base/image.h"
#include "light/day.h"

namespace orielux {

// A direction or a triple.
struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Vec3&) const = default;
};

// Red, green, blue as single floats.
using Rgb32 = std::array<float, 3>;

// A 640 x 400 grid of three floats per 2.5-unit cell over the reference world.
struct WallGrid {
    static constexpr int kColumns = 640;
    static constexpr int kRows = 400;
    static constexpr double kCell = 2.5;  // reference units per cell
    static constexpr std::size_t kFloats = std::size_t(kColumns) * kRows * 3;

    PageVector<float> rgb;  // kFloats values, or empty for an absent grid

    // The grid's light around reference point (x, y): the mean of five
    // bilinear taps at (0, 0), (+-7, 0) and (0, +-7) units. A tap whose grid
    // coordinate falls outside the cell centres counts as 0 but still in the
    // divisor, so the light fades by fifths towards the world's edges: a
    // constant grid gives its value for 8.25 <= x < 1591.75 and
    // 8.25 <= y < 991.75. An empty grid gives 0 everywhere.
    // Allocation-free.
    Rgb32 sampleSoft(double x, double y) const;

    bool operator==(const WallGrid&) const = default;
};

// The glass's transmission: the glass image brought down to 0.4 pixels per
// reference unit.
struct Transmission : WallGrid {
    // `glass`: the glass image of the view, w x h pixels, premultiplied sRGB
    // bytes, top row first; `fit`: the scene's fit; `scale`: the image's
    // pixels per view point. Each cell receives the area average of the image
    // over the cell (parts of the cell outside the image count as 0), rounded
    // to a byte and divided by 255, exactly as if the image had been drawn
    // into a 640 x 400 8-bit bitmap with reference point (x, y) landing on
    // bitmap point (0.4x, 0.4y). Cells outside the view stay 0.
    // nullopt when no transmission can be made: an empty or malformed image,
    // or a fit or scale that is not finite and positive.
    static std::optional<Transmission> make(const RgbaImage& glass, const Fit& fit, double scale);
};

// The sky light that passes the glass.
struct WallLight : WallGrid {
    static constexpr int kSkyColumns = 162;
    static constexpr int kSkyRows = 102;
    static constexpr double kSkyCell = 10.0;
    static constexpr std::size_t kSkyFloats = std::size_t(kSkyColumns) * kSkyRows * 4;  // 66096

    // The sky grid at a cycle time: Day::light through Sky::veilGain, both
    // at that time. Allocates only its result.
    static std::vector<float> sky(double cycleTime);
    // The same grid for a given light and veil gain (the veil and the cloud
    // mottle still drift with the cycle time).
    static std::vector<float> sky(const Day::Light& light, double gain, double cycleTime);

    WallLight() = default;
    // The sky grid `sky` (kSkyFloats values) resampled bilinearly at the cell
    // centres and multiplied by the transmission (kFloats values). A
    // transmission or sky grid of any other size (an absent glass) gives an
    // empty wall light, which lights nothing.
    WallLight(const Transmission& transmission, std::span<const float> sky);
};

}  // namespace orielux
