#include "textures/kit.h"

#include <algorithm>
#include <cmath>

#include "design/random.h"

namespace orielux::Kit {
namespace {

// Lattice hash of whole numbers x, y held as doubles, shifted by the seed s.
double hash(double x, double y, double s) {
    const auto ix = std::int64_t(x + 31 * s);
    const auto iy = std::int64_t(y + 17 * s);
    const std::uint64_t h = std::uint64_t(ix) * 374761393ull + std::uint64_t(iy) * 668265263ull;
    std::uint32_t g = std::uint32_t(h ^ (h >> 13));
    g *= 1274126177u;
    g ^= g >> 16;
    return double(g & 0xFFFFu) / 65535.0;
}

// Four octaves of value noise, in [0, 1].
double fbm(double x, double y, double s) {
    constexpr double kAmplitudes[4] = {0.55, 0.275, 0.1375, 0.06875};
    constexpr double kFrequencies[4] = {1, 2.07, 2.07 * 2.07, 2.07 * 2.07 * 2.07};
    double sum = 0;
    double amplitudeSum = 0;
    for (int k = 0; k < 4; ++k) {
        const double X = x * kFrequencies[k];
        const double Y = y * kFrequencies[k];
        const double x0 = std::floor(X);
        const double y0 = std::floor(Y);
        const double a = hash(x0, y0, s);
        const double b = hash(x0 + 1, y0, s);
        const double c = hash(x0, y0 + 1, s);
        const double d = hash(x0 + 1, y0 + 1, s);
        const double tx = X - x0;
        const double ty = Y - y0;
        const double sx = tx * tx * (3 - 2 * tx);
        const double sy = ty * ty * (3 - 2 * ty);
        sum += kAmplitudes[k] * (a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy);
        amplitudeSum += kAmplitudes[k];
    }
    return sum / amplitudeSum;
}

}  // namespace

std::optional<GreyImage> noise(std::uint64_t seed, int size) {
    if (size < 1) return std::nullopt;
    GreyImage image{size, size, std::vector<std::uint8_t>(std::size_t(size) * std::size_t(size))};
    SplitMix64 rng(seed);
    for (std::uint8_t& byte : image.bytes) {
        const double first = rng.unit();
        const double second = rng.unit();
        const double v = (first + second) * 127.5;
        byte = std::uint8_t(std::clamp(std::trunc(v), 0.0, 255.0));
    }
    return image;
}

std::optional<GreyImage> cords(std::uint64_t seed, int size) {
    if (size < 1) return std::nullopt;
    const double s = double(seed % 997);
    std::vector<double> values(std::size_t(size) * std::size_t(size));
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            // Two fields displace the sampling point by up to ±35; the third
            // is stretched along y, so the streaks run roughly vertically.
            const double p = fbm(c / 60.0 + 3.1, r / 60.0, s);
            const double q = fbm(c / 60.0, r / 60.0 + 7.7, s);
            values[std::size_t(r) * std::size_t(size) + std::size_t(c)] =
                fbm(((p - 0.5) * 70 + c) / 34, ((q - 0.5) * 70 + r) / 110, s);
        }
    }
    return cordBytes(values, size);
}

GreyImage cordBytes(std::span<const double> values, int size) {
    const double count = double(values.size());
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / count;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double deviation = std::max(std::sqrt(squares / count), 1e-6);

    GreyImage image{size, size, std::vector<std::uint8_t>(values.size())};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double level = std::round(((values[i] - mean) * 0.22 / deviation + 0.5) * 255);
        image.bytes[i] = std::uint8_t(std::clamp(level, 0.0, 255.0));
    }
    return image;
}

}  // namespace orielux::Kit
