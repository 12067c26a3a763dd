// SPDX-License-Identifier: MIT
#pragma once
// Affine transforms of the plane: (x, y) -> (a x + c y + tx, b x + d y + ty).

#include <cmath>
#include <optional>

#include "base/geometry.h"

namespace orielux {

struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine identity() { return {}; }
    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotation(double angleRad) {
        double cs = std::cos(angleRad), sn = std::sin(angleRad);
        return {cs, sn, -sn, cs, 0, 0};
    }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

    // The transform that applies `first`, then this one. Concatenating t onto
    // a drawing context's transform M gives M.after(t): t acts in the user
    // space before M maps it to the device.
    Affine after(const Affine& first) const {
        return {first.a * a + first.b * c, first.a * b + first.b * d,        first.c * a + first.d * c,
                first.c * b + first.d * d, first.tx * a + first.ty * c + tx, first.tx * b + first.ty * d + ty};
    }

    // nullopt when the transform is singular.
    std::optional<Affine> inverted() const {
        double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det)) return std::nullopt;
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return Affine{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }

    bool operator==(const Affine&) const = default;
};

}  // namespace orielux
