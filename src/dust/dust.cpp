// SPDX-License-Identifier: MIT
#include "dust/dust.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "design/random.h"

namespace orielux {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kEye = 1500;  // the viewer's distance from the glass

// How visible a light of colour (r, g, b) makes a mote, 0 to 1: nothing below
// a dim glow, fully visible from a moderate one.
double visibility(double r, double g, double b) {
    const double luma = 0.3 * r + 0.55 * g + 0.15 * b;
    // Well clear of both ends (0.22^2 and 0.67^2) the answer is known
    // without the square root.
    if (!(luma > 0.04)) return 0;
    if (luma > 0.5) return 1;
    const double v = std::clamp((std::sqrt(luma) - 0.22) / 0.45, 0.0, 1.0);
    return v * v * (3 - 2 * v);
}

}  // namespace

Dust::Dust(int count, int bokeh, std::uint64_t seed) {
    const long long total = (long long)count + bokeh;
    assert(total >= 0);
    if (total <= 0) return;
    motes.reserve(std::size_t(total));

    SplitMix64 rng(seed);
    for (long long index = 0; index < total; ++index) {
        Mote m;
        m.bokeh = index >= count;
        m.u0 = rng.unit();
        m.v0 = rng.unit();
        m.z = m.bokeh ? rng.uniform(560, 660) : rng.uniform(30, 520);
        m.du = rng.uniform(-0.0016, 0.0016);
        m.dv = rng.uniform(-0.0008, 0.0016);
        m.wander = rng.uniform(0.006, 0.018);
        m.period = rng.uniform(18, 46);
        m.phase = rng.uniform(0, kTwoPi);
        m.spin = rng.uniform(0.25, 0.8);
        m.spinPhase = rng.uniform(0, kTwoPi);
        m.size = m.bokeh ? rng.uniform(10, 16) : rng.uniform(2.6, 5.2);
        motes.push_back(m);
    }
}

std::vector<MoteInstance> Dust::instances(double sceneTime, std::span<const AirLightEntry> lights, double strength,
                                          std::span<const NightLight> night, const Transmission* glass, const Fit& fit,
                                          double scale, Size viewSize) const {
    // Night lights reach the air only through the glass.
    bool anyNight = false;
    if (glass)
        for (const NightLight& light : night) anyNight = anyNight || light.isOn();
    const bool daylight = strength > 0.002 && !lights.empty();
    if (!daylight && !anyNight) return {};

    std::vector<MoteInstance> out;
    out.reserve(motes.size() / 2);

    const double right = scale * viewSize.width;
    const double bottom = scale * viewSize.height;
    for (const Mote& m : motes) {
        // Where the mote is: it drifts and sways through a field that wraps
        // around, sized so that its projection covers the view at any depth.
        const double P = kEye / (kEye - m.z);
        const double u = m.u0 + P * (m.du * sceneTime + m.wander * std::sin(m.phase + sceneTime / m.period));
        const double v =
            m.v0 + P * (m.dv * sceneTime + 0.8 * m.wander * std::sin(2 * m.phase + sceneTime / (1.3 * m.period)));
        const double fu = u - std::floor(u);
        const double fv = v - std::floor(v);
        const double X = 800 + (880 / P) * (2 * fu - 1);
        const double Y = 500 + (540 / P) * (2 * fv - 1);
        const double Xs = 800 + P * (X - 800);
        const double Ys = 500 + P * (Y - 500);
        const double px = scale * (fit.ox + fit.s * Xs);
        const double py = scale * (fit.oy + fit.s * Ys);
        const double R = scale * 0.5 * fit.s * P * m.size;
        if (px < -R || py < -R || px > right + R || py > bottom + R) continue;

        // What light reaches it.
        double Rs = 0, Gs = 0, Bs = 0, I = 0;
        if (strength > 0.002) {
            for (const AirLightEntry& entry : lights) {
                if (!(entry.weight > 0) || !entry.light) continue;
                // Back along the sun's ray to the glass.
                const Rgb32 s =
                    entry.light->sampleSoft(X - entry.sun.x * m.z / entry.sun.z, Y - entry.sun.y * m.z / entry.sun.z);
                const double r = s[0], g = s[1], b = s[2];
                const double w = strength * entry.weight;
                Rs += w * r;
                Gs += w * g;
                Bs += w * b;
                I += w * visibility(r, g, b);
            }
        }
        if (glass) {
            for (const NightLight& light : night) {
                if (!light.isOn()) continue;
                // Back along the line from the eye through the light's spot.
                const double qx = X - m.z * (800 - light.spot.x) / kEye;
                const double qy = Y - m.z * (500 - light.spot.y) / kEye;
                const RGB e = light.emission(qx, qy);
                // Out of the light's reach nothing comes through, whatever the glass.
                if (e.r == 0 && e.g == 0 && e.b == 0) continue;
                const Rgb32 through = glass->sampleSoft(qx, qy);
                const double r = e.r * through[0], g = e.g * through[1], b = e.b * through[2];
                Rs += r;
                Gs += g;
                Bs += b;
                I += visibility(r, g, b);
            }
        }

        if (!(I > 0)) continue;  // unlit: no twinkle can show it

        // How much of it shows as it twinkles.
        const double twinkle = 0.5 + 0.5 * std::sin(sceneTime * m.spin + m.spinPhase);
        double a = I * (0.55 + 0.45 * (twinkle * twinkle));
        if (m.bokeh) a *= 0.45;
        if (!(a >= 0.004)) continue;  // too faint (or not a number)
        const double opacity = std::min(a, 1.0);

        // A warm white tinted towards the hue of the light.
        const double peak = std::max({Rs, Gs, Bs, 0.001});
        const double cr = std::min(0.62 + 0.38 * Rs / peak, 1.0);
        const double cg = std::min(0.58 + 0.4 * Gs / peak, 1.0);
        const double cb = std::min(0.5 + 0.42 * Bs / peak, 1.0);

        MoteInstance inst;
        inst.a = {float(px), float(py), float(R), float(opacity)};
        inst.b = {float(cr), float(cg), float(cb), m.bokeh ? 0.7f : 0.42f};
        inst.c = {m.bokeh ? 0.8f : 0.62f, 0.0f, 0.0f, 0.0f};
        out.push_back(inst);
    }
    return out;
}

}  // namespace orielux
