// SPDX-License-Identifier: MIT
#include "textures/kit.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "base/value_noise.h"
#include "design/random.h"

namespace orielux::Kit {
namespace {

constexpr int kOctaves = 4;

// The four lattice values of the cell that one octave sampled last. The
// cords sample each field along rows, so most calls land in the cell of the
// call before; keeping its values saves the hashing, not a single bit of
// the result.
struct Cell {
    bool valid = false;
    std::int64_t ix = 0;
    std::int64_t iy = 0;
    ValueNoise::Cell corners;
};
using Cells = std::array<Cell, kOctaves>;

// Four octaves of value noise (base/value_noise.h), in [0, 1]: the seed s
// moves the lattice point (x, y) to (x + 31s, y + 17s).
double fbm(double x, double y, double s, Cells& cells) {
    constexpr double kAmplitudes[kOctaves] = {0.55, 0.275, 0.1375, 0.06875};
    constexpr double kFrequencies[kOctaves] = {1, 2.07, 2.07 * 2.07, 2.07 * 2.07 * 2.07};
    constexpr double kAmplitudeSum = kAmplitudes[0] + kAmplitudes[1] + kAmplitudes[2] + kAmplitudes[3];
    const double sx31 = 31 * s;
    const double sy17 = 17 * s;
    double sum = 0;
    for (int k = 0; k < kOctaves; ++k) {
        const double X = x * kFrequencies[k];
        const double Y = y * kFrequencies[k];
        const double x0 = double(ValueNoise::floorIndex(X));
        const double y0 = double(ValueNoise::floorIndex(Y));
        const auto ix = std::int64_t(x0 + sx31);
        const auto iy = std::int64_t(y0 + sy17);
        Cell& cell = cells[std::size_t(k)];
        // The lattice coordinates here are small whole numbers, so the
        // neighbours' x0 + 1 + 31s is as exact as x0 + 31s.
        if (!cell.valid || cell.ix != ix || cell.iy != iy) cell = {true, ix, iy, ValueNoise::cell(ix, iy)};
        const auto [a, b, c, d] = cell.corners;
        const double sx = ValueNoise::smooth(X - x0);
        const double sy = ValueNoise::smooth(Y - y0);
        // The corners' combination first, then each weight: the cords are
        // fixed to this rounding (the sky multiplies in another order).
        sum += kAmplitudes[k] * (a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy);
    }
    return sum / kAmplitudeSum;
}

}  // namespace

std::optional<GreyImage> noise(std::uint64_t seed, int size) {
    if (size < 1) return std::nullopt;
    GreyImage image{size, size, PageVector<std::uint8_t>(std::size_t(size) * std::size_t(size))};
    SplitMix64 rng(seed);
    for (std::uint8_t& byte : image.bytes) {
        // unit() + unit(): both are whole multiples of 2^-53, so their sum is
        // the rounded sum of the two 53-bit integers, scaled exactly.
        const std::uint64_t first = rng.next() >> 11;
        const std::uint64_t second = rng.next() >> 11;
        const double sum = double(first + second) * 0x1.0p-53;
        // (2 - 2^-52) * 127.5 < 255, so v is in [0, 255) and the conversion
        // truncates it towards zero without leaving the byte range.
        const double v = sum * 127.5;
        byte = std::uint8_t(std::clamp(int(v), 0, 255));
    }
    return image;
}

std::optional<GreyImage> cords(std::uint64_t seed, int size) {
    if (size < 1) return std::nullopt;
    const double s = double(seed % 997);
    std::vector<double> values(std::size_t(size) * std::size_t(size));
    Cells pCells, qCells, valueCells;
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            // Two fields displace the sampling point by up to ±35; the third
            // is stretched along y, so the streaks run roughly vertically.
            const double p = fbm(c / 60.0 + 3.1, r / 60.0, s, pCells);
            const double q = fbm(c / 60.0, r / 60.0 + 7.7, s, qCells);
            values[std::size_t(r) * std::size_t(size) + std::size_t(c)] =
                fbm(((p - 0.5) * 70 + c) / 34, ((q - 0.5) * 70 + r) / 110, s, valueCells);
        }
    }
    return cordBytes(values, size);
}

GreyImage cordBytes(std::span<const double> values, int size) {
    assert(size >= 0 && values.size() == std::size_t(size) * std::size_t(size));
    const double count = double(values.size());
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / count;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double deviation = std::max(std::sqrt(squares / count), 1e-6);

    GreyImage image{size, size, PageVector<std::uint8_t>(values.size())};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double level = std::round(((values[i] - mean) * 0.22 / deviation + 0.5) * 255);
        image.bytes[i] = std::uint8_t(std::clamp(level, 0.0, 255.0));
    }
    return image;
}

}  // namespace orielux::Kit
