// SPDX-License-Identifier: MIT
#pragma once
// The transform that paints the reference world (1600 x 1000 units, y down)
// into a bitmap of a view through the scene's fit.

#include "base/fit.h"
#include "draw/affine.h"

namespace orielux {

// For a bitmap of `pixelScale` pixels per point, in a context's own space
// (origin bottom left, y up): reference (x, y) lands at
// (k (ox + s x), k (oy + s (1000 - y))) pixels.
inline Affine fitTransform(const Fit& fit, double pixelScale) {
    const double k = pixelScale;
    return {k * fit.s, 0, 0, -k * fit.s, k * fit.ox, k * (1000 * fit.s + fit.oy)};
}

}  // namespace orielux
