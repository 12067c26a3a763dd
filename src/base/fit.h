// SPDX-License-Identifier: MIT
#pragma once
// The mapping of the 1600 x 1000 reference world onto a view: the world is
// scaled to cover the view in both directions, centred, and enlarged by a
// further 6 %, so ox and oy are never positive.

#include <algorithm>

#include "base/geometry.h"

namespace orielux {

struct Fit {
    Size size;      // the view, in points
    double s = 1;   // points per reference unit
    double ox = 0;  // points from the view's left edge to reference x = 0
    double oy = 0;  // points from the view's bottom edge to reference y = 1000

    static Fit forView(Size view) {
        Fit fit;
        fit.size = view;
        fit.s = std::max(view.width / 1600.0, view.height / 1000.0) * 1.06;
        fit.ox = (view.width - 1600.0 * fit.s) / 2.0;
        fit.oy = (view.height - 1000.0 * fit.s) / 2.0;
        return fit;
    }

    bool operator==(const Fit&) const = default;
};

}  // namespace orielux
