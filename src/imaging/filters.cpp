// SPDX-License-Identifier: MIT
#include "imaging/filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orielux {

namespace {

// A component in 0..1 (clamped) as the nearest level.
std::uint8_t level(double v) { return std::uint8_t(std::floor(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5)); }

// Levels times a factor, rounded to the nearest and clamped to 255. (The
// values are never negative: truncation is the floor.)
std::uint8_t scaled(std::uint8_t v, float factor) {
    return std::uint8_t(std::min(255.0f, float(int(float(v) * factor + 0.5f))));
}

// scaled(v, factor) for every level v.
struct ScaledLevels {
    std::uint8_t of[256];
    explicit ScaledLevels(float factor) {
        for (int v = 0; v < 256; ++v) of[v] = scaled(std::uint8_t(v), factor);
    }
};

}  // namespace

void colourMatrix(RgbaImage& image, const ColourVector& red, const ColourVector& green, const ColourVector& blue,
                  const ColourVector& alpha, const ColourVector& bias) {
    const ColourVector* rows[4] = {&red, &green, &blue, &alpha};
    for (std::size_t i = 0; i + 3 < image.bytes.size(); i += 4) {
        std::uint8_t* p = image.bytes.data() + i;
        const double a = p[3] / 255.0;
        double u[4] = {0, 0, 0, a};
        if (p[3] > 0)
            for (int c = 0; c < 3; ++c) u[c] = double(p[c]) / p[3];
        double out[4];
        for (int k = 0; k < 4; ++k) {
            const ColourVector& m = *rows[k];
            out[k] = m[0] * u[0] + m[1] * u[1] + m[2] * u[2] + m[3] * u[3] + bias[std::size_t(k)];
        }
        for (int c = 0; c < 3; ++c) p[c] = level(out[c] * out[3]);
        p[3] = level(out[3]);
    }
}

void opacity(RgbaImage& image, double factor) {
    const ScaledLevels table(float(factor > 0 ? std::min(factor, 256.0) : 0.0));  // beyond 256 every level but 0 is 255
    for (std::uint8_t& v : image.bytes) v = table.of[v];
}

void scaleColour(RgbaImage& image, double factor) {
    const ScaledLevels table(float(factor > 0 ? std::min(factor, 256.0) : 0.0));  // beyond 256 every level but 0 is 255
    std::uint8_t* p = image.bytes.data();
    const std::size_t n = image.bytes.size() / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        p[i] = table.of[p[i]];
        p[i + 1] = table.of[p[i + 1]];
        p[i + 2] = table.of[p[i + 2]];
    }
}

void saturation(RgbaImage& image, double amount) {
    constexpr float kRed = 0.2125f, kGreen = 0.7154f, kBlue = 0.0721f;
    const float s = float(amount);
    float inverse[256] = {0};
    for (int a = 1; a < 256; ++a) inverse[a] = 1.0f / float(a);
    std::uint8_t* p = image.bytes.data();
    const std::size_t n = image.bytes.size() / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        const std::uint8_t a = p[i + 3];
        const float r = p[i] * inverse[a], g = p[i + 1] * inverse[a], b = p[i + 2] * inverse[a];
        const float y = kRed * r + kGreen * g + kBlue * b;
        const float rgb[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(y + s * (rgb[c] - y), 0.0f, 1.0f);
            p[i + std::size_t(c)] = std::uint8_t(int(v * float(a) + 0.5f));  // not negative: truncation is the floor
        }
    }
}

void sourceOver(const RgbaImage& top, RgbaImage& bottom) {
    if (top.width != bottom.width || top.height != bottom.height || top.bytes.size() != bottom.bytes.size()) return;
    const std::uint8_t* __restrict t = top.bytes.data();
    std::uint8_t* __restrict b = bottom.bytes.data();
    const std::size_t n = bottom.bytes.size() / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        const std::uint32_t keep = 255u - t[i + 3];
        for (std::size_t c = 0; c < 4; ++c) {
            // top + bottom * keep / 255, rounded to the nearest: no ties, 255 is odd.
            const std::uint32_t x = std::uint32_t(t[i + c]) * 255u + std::uint32_t(b[i + c]) * keep;
            b[i + c] = std::uint8_t(std::min(255u, (x + 127u) / 255u));
        }
    }
}

}  // namespace orielux
