// SPDX-License-Identifier: MIT
#include "dust/night_light.h"

#include <algorithm>
#include <cmath>

#include "base/math.h"

namespace orielux {
namespace {

// A Gaussian of squared distance d2 and radius sigma, 1 at its centre. A
// light of zero radius lights only its own spot (rather than 0/0 there).
double gaussian(double d2, double sigma) {
    const double twoSigma2 = 2 * (sigma * sigma);
    if (twoSigma2 == 0) return d2 == 0 ? 1.0 : 0.0;
    const double x = -d2 / twoSigma2;
    // exp is exactly 0 below about -745.2; far from the light the library's
    // underflow path would only cost time (the dust asks every frame).
    if (x < -746) return 0.0;
    return std::exp(x);
}

}  // namespace

double NightLight::Shadow::factor(double px, double py) const {
    // A figure without size casts no shadow.
    if (!(scale > 0)) return 1;
    const double a = (px - x) / scale;
    const double b = (py - top) / scale;
    if (b < -90 || std::abs(a) > 180) return 1;

    const double head = std::sqrt(a * a + (b - 24) * (b - 24)) - 21;

    double body = 1000;
    if (42 <= b && b <= 300) {
        // The neck widens to the shoulders, the torso narrows to the waist.
        const double w = b < 70 ? 10 + 34 * smoothstep((b - 44) / 26) : 44 - 8 * smoothstep((b - 70) / 190);
        body = std::abs(a) - w;
    }

    double r = std::min(head, body);
    if (b >= 285) {
        // The legs part linearly between b = 290 and b = 440 and run on below.
        const double g = std::clamp((b - 290) / 150, 0.0, 1.0);
        const double centre = 15 + stride * g;
        r = std::min({r, std::abs(a + centre) - 13, std::abs(a - centre) - 13});
    }

    // A soft edge 110 reference units wide, centred on the outline.
    const double c = std::clamp((scale * r + 55) / 110, 0.0, 1.0);
    const double shade = 1 - smoothstep(c);
    return 1 - strength * shade;
}

RGB NightLight::emission(double px, double py) const {
    const double dx = px - spot.x;
    const double dy = py - spot.y;
    const int n = pair > 0 ? 2 : 1;
    const double offsets[2] = {pair > 0 ? -pair : 0.0, pair};

    // A pair is averaged, not added: two headlights are as bright as one lamp.
    double intensity = 0;
    for (int i = 0; i < n; ++i) {
        const double ox = dx - offsets[i];
        const double d2 = dy * dy + ox * ox;
        intensity += (coreStrength * gaussian(d2, core) + haloStrength * gaussian(d2, halo)) / n;
    }
    for (const Shadow& shadow : shadows) intensity *= shadow.factor(px, py);
    return {intensity * colour.r, intensity * colour.g, intensity * colour.b};
}

}  // namespace orielux
