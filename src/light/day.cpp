// SPDX-License-Identifier: MIT
#include "light/day.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "base/math.h"
#include "base/value_noise.h"

namespace orielux {
namespace {

constexpr double kPi = std::numbers::pi;

// t²(3 − 2t) of a value already in 0…1.
using ValueNoise::smooth;

using orielux::lerp;
RGB lerp(const RGB& a, const RGB& b, double k) { return {lerp(a.r, b.r, k), lerp(a.g, b.g, k), lerp(a.b, b.b, k)}; }

constexpr RGB kRose{1, 0.72, 0.74};
constexpr RGB kViolet{0.62, 0.56, 0.96};
constexpr RGB kNightBlue{0.26, 0.44, 1.0};
constexpr RGB kMoonColour{0.72, 0.82, 1.0};

}  // namespace

namespace Day {

Light light(double lightTime) {
    const double p = lightTime - kCycle * std::floor(lightTime / kCycle);
    const double a = clamp01(p / 300);
    const double b = p <= 300 ? std::sin(kPi * a) : 0.0;
    const Point sun{130 + 1340 * a, 640 - 470 * std::sin(kPi * a)};

    const double f = clamp01((p - 330) / 135);
    const bool moonUp = 330 <= p && p <= 465;
    const double m = moonUp ? std::sin(kPi * f) : 0.0;
    const Point moon{240 + 1120 * f, 660 - 400 * std::sin(kPi * f)};

    // Bluish white at noon, warmer as the sun nears the horizon.
    const double tw = 0.55 * (1 - smoothstep(2 * b));
    const RGB c0{0.94 + 0.06 * tw, 0.96 - 0.1 * tw, 1 - 0.3 * tw};

    Light light;
    if (p <= 300) {
        const double k = smoothstep(b / 0.1) * (0.6 + 0.4 * smoothstep(2 * (b - 0.1)));
        light.body = sun;
        light.direct = k;
        light.disc = k;
        light.discRadius = 40;
        light.moon = 0;
        // Orange at rising, redder at setting, near white when high.
        const double g0 = a < 0.5 ? 0.64 : 0.52;
        const double b0 = a < 0.5 ? 0.4 : 0.36;
        const double high = smoothstep(2 * (b - 0.04));
        light.bodyColour = {1, lerp(g0, 0.96, high), lerp(b0, 0.9, high)};
    } else {
        const double q = smoothstep(m / 0.35);
        // Between sunset and moonrise the body stays where the sun went down.
        light.body = (moonUp || p > 465) ? moon : Point{1470, 640};
        light.direct = 0.3 * q;
        light.disc = 0.0175 * q;
        light.discRadius = 110;
        light.moon = 0.3 * q;
        light.bodyColour = kMoonColour;
    }

    if (p < 12) {
        const double k = smoothstep(p / 12);
        light.skyLevel = 1.15 - 0.15 * k;
        light.skyColour = lerp(kRose, c0, k);
    } else if (p <= 275) {
        light.skyLevel = 1;
        light.skyColour = c0;
    } else if (p <= 345) {
        const double K = (p - 275) / 70;
        light.skyLevel = 1 - 0.15 * smoothstep(K);
        if (K < 0.4) light.skyColour = lerp(c0, kRose, smoothstep(K / 0.4));
        else if (K < 0.7) light.skyColour = lerp(kRose, kViolet, smoothstep((K - 0.4) / 0.3));
        else light.skyColour = lerp(kViolet, kNightBlue, smoothstep((K - 0.7) / 0.3));
    } else if (p < 445) {
        light.skyLevel = 0.85;
        light.skyColour = kNightBlue;
    } else {
        const double H = (p - 445) / 35;
        light.skyLevel = 0.85 + 0.3 * smoothstep(H);
        if (H < 0.5) light.skyColour = lerp(kNightBlue, kViolet, smoothstep(2 * H));
        else light.skyColour = lerp(kViolet, kRose, smoothstep(2 * (H - 0.5)));
    }

    // The pre-dawn fade, shared by the afterglow and the night weight.
    const double I = smoothstep((p - 445) / 35);
    if (280 < p && p < 345) {
        const double P = smoothstep((p - 300) / 45);
        light.glow = {1500, 780};
        light.glowStrength = 0.5 * smoothstep((p - 280) / 20) * (1 - P);
        light.glowColour = {1 - 0.05 * P, 0.58 - 0.13 * P, 0.34 + 0.21 * P};
    } else if (p >= 435) {
        light.glow = {100, 780};
        light.glowStrength = 0.5 * smoothstep((p - 435) / 45);
        light.glowColour = {0.85 + 0.15 * I, 0.5 + 0.14 * I, 0.62 - 0.22 * I};
    } else if (p < 20) {
        light.glow = {100, 780};
        light.glowStrength = 0.5 * (1 - smoothstep(p / 20));
        light.glowColour = {1, 0.64, 0.4};
    } else {
        light.glow = {0, 0};
        light.glowStrength = 0;
        light.glowColour = {1, 0.6, 0.4};
    }

    if (290 < p && p < 345) light.night = smoothstep((p - 290) / 55);
    else if (345 <= p && p < 445) light.night = 1;
    else if (p >= 445) light.night = 1 - I;
    else light.night = 0;

    return light;
}

}  // namespace Day

namespace Sky {

double hash(double x, double y) {
    // Whole numbers as lattice indices, truncated; beyond ±2^63 (the sky at
    // the far ends of a scene's accepted phases) the nearest end.
    auto index = [](double v) {
        if (v > -0x1p63 && v < 0x1p63) return std::int64_t(v);
        return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    };
    return ValueNoise::hash(index(x), index(y));
}

double fbm(double x, double y) {
    // Three octaves, each of half the amplitude and 2.03 times the frequency
    // of the one before. The amplitudes are summed in order, as the weights
    // are: 0.55 + 0.275 + 0.1375 is not quite 0.9625.
    constexpr double kAmplitudes[3] = {0.55, 0.275, 0.1375};
    constexpr double kFrequencies[3] = {1, 2.03, 2.03 * 2.03};
    constexpr double kAmplitudeSum = kAmplitudes[0] + kAmplitudes[1] + kAmplitudes[2];
    double sum = 0;
    for (int octave = 0; octave < 3; ++octave) {
        const double X = x * kFrequencies[octave];
        const double Y = y * kFrequencies[octave];
        const std::int64_t ii = ValueNoise::floorIndex(X);
        const std::int64_t jj = ValueNoise::floorIndex(Y);
        const double wx = smooth(X - double(ii));
        const double wy = smooth(Y - double(jj));
        const ValueNoise::Cell corners = ValueNoise::cell(ii, jj);
        const double h00 = corners.a;
        const double h10 = corners.b;
        const double h01 = corners.c;
        const double h11 = corners.d;
        // The weights' product first: the sky's light maps are fixed to this
        // rounding (the cords multiply in another order).
        const double v = h00 + wx * (h10 - h00) + wy * (h01 - h00) + wx * wy * (h00 - h10 - h01 + h11);
        sum += kAmplitudes[octave] * v;
    }
    return sum / kAmplitudeSum;
}

double veil(double x, double y, double cycleTime) {
    const double v = clamp01((fbm(x / 170 - 0.045 * cycleTime + 11, y / 240 - 0.015 * cycleTime + 5) - 0.36) / 0.32);
    return 1 - 0.62 * smooth(v);
}

double veilGain(double cycleTime) { return veilGain(Day::light(cycleTime).body, cycleTime); }

double veilGain(const Point& body, double cycleTime) {
    double weighted = 0;
    double weights = 0;
    for (int i = -4; i <= 4; ++i) {
        for (int j = -4; j <= 4; ++j) {
            const double dx = 60.0 * i;
            const double dy = 60.0 * j;
            const double w = std::exp(-(dx * dx + dy * dy) / 45000);
            weighted += w * veil(body.x + dx, body.y + dy, cycleTime);
            weights += w;
        }
    }
    const double mean = weighted / weights;
    return std::pow(0.8 / std::max(mean, 0.2), 0.85) / 0.8;
}

double sunVisible(double cycleTime) {
    // One-dimensional value noise along lattice row 17.
    auto noise = [](double z) {
        const double i = std::floor(z);
        const double h0 = hash(i, 17);
        return h0 + smooth(z - i) * (hash(i + 1, 17) - h0);
    };
    const double u = cycleTime / 17 + 3.7;
    const double w = cycleTime / 6.1 + 37;
    const double s = 0.65 * noise(u) + 0.35 * noise(w);
    const double h = clamp01((s - 0.64) / 0.14);
    return 1 - 0.8 * smooth(h);
}

}  // namespace Sky

}  // namespace orielux
