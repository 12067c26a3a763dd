// SPDX-License-Identifier: MIT
#pragma once
// Design preparation, the CPU half: a design painted into the images that a
// frame needs (the glass, its soft blaze and wide bloom, the small copy the
// light shafts are traced through, the coarse transmission map), and the
// stone wall. Pure functions of their inputs, safe on any thread; the
// textures are made from these images later, on the main thread.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/fit.h"
#include "base/geometry.h"
#include "base/image.h"
#include "base/math.h"
#include "design/design.h"
#include "light/wall_light.h"

namespace orielux {

struct PaintedDesign {
    RgbaImage glass;                 // round(w p) x round(h p)
    std::optional<RgbaImage> blaze;  // half the glass, softly blurred
    std::optional<RgbaImage> bloom;  // an eighth of the glass, widely blurred, saturated and brightened
    std::optional<RgbaImage> rays;   // max(round(0.4 w), 1) x max(round(0.4 h), 1)
    std::shared_ptr<const Transmission> transmission;  // may be null
};

// The light shafts are traced at 0.4 of the view in points, whatever the
// pixel scale: width and height of the shafts image, each at least 1.
inline std::array<int, 2> shaftsSize(Size viewPoints) {
    return {int(std::max(nearest(0.4 * viewPoints.width), 1.0)), int(std::max(nearest(0.4 * viewPoints.height), 1.0))};
}

// The design painted at painting scale p for a view of worldSize points.
// nullopt when the glass cannot be painted, or memory for any image cannot
// be had. timing: the glass painter prints the time of each of its steps.
std::optional<PaintedDesign> paintDesign(const WindowDesign& design, Size worldSize, double p, const Fit& fit,
                                         bool timing = false);

// The stone wall at factor q (0.6 k for the full pass, 0.25 k for the quick
// one): max(round(w q), 1) x max(round(h q), 1) pixels. nullopt when the
// bitmap, or memory while painting, cannot be had.
std::optional<RgbaImage> paintStone(std::uint64_t seed, Size worldSize, double q, const Fit& fit);

// One pass of a preparation: the design at painting scale p and, given a
// seed, the stone wall at factor q, painted beside it (the wall keeps busy a
// core that the glass leaves idle while it records its pieces).
struct PaintedPass {
    std::optional<PaintedDesign> design;
    std::optional<RgbaImage> stone;
};
PaintedPass paintPass(const WindowDesign& design, Size worldSize, double p, std::optional<std::uint64_t> stoneSeed,
                      double q, const Fit& fit, bool timing = false);

}  // namespace orielux
