// SPDX-License-Identifier: MIT
#include "textures/kit.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "design/random.h"

namespace orielux::Kit {
namespace {

constexpr std::uint64_t kHashX = 374761393;
constexpr std::uint64_t kHashY = 668265263;

// The lattice hash's mix of its wrapped sum h, down to 16 bits.
inline std::uint32_t mix(std::uint64_t h) {
    std::uint32_t g = std::uint32_t(h ^ (h >> 13));
    g *= 1274126177u;
    g ^= g >> 16;
    return g & 0xFFFFu;
}

using Pair = double __attribute__((vector_size(16)));

// floor() of v as a whole number, for |v| < 2^63 (without the range checks
// of std::floor on plain x86-64).
inline double floorWhole(double v) {
    const double truncated = double(std::int64_t(v));
    return truncated > v ? truncated - 1 : truncated;
}

constexpr int kOctaves = 4;

// The four lattice values of the cell that one octave sampled last. The
// cords sample each field along rows, so most calls land in the cell of the
// call before; keeping its values saves the hashing, not a single bit of
// the result.
struct Cell {
    bool valid = false;
    std::int64_t ix = 0;
    std::int64_t iy = 0;
    double a = 0, b = 0, c = 0, d = 0;
};
using Cells = std::array<Cell, kOctaves>;

// Four octaves of value noise, in [0, 1]. The lattice hash of whole numbers
// x and y held as doubles and the seed s is mix(h) / 65535 with
// h = int64(x + 31s) * kHashX + int64(y + 17s) * kHashY, wrapping.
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
        const double x0 = floorWhole(X);
        const double y0 = floorWhole(Y);
        const auto ix = std::int64_t(x0 + sx31);
        const auto iy = std::int64_t(y0 + sy17);
        Cell& cell = cells[std::size_t(k)];
        if (!cell.valid || cell.ix != ix || cell.iy != iy) {
            // The neighbours' sums are one scale step away from the corner's
            // in wrapping arithmetic; the lattice coordinates here are small
            // whole numbers, so x0 + 1 + 31s is as exact as x0 + 31s.
            const std::uint64_t h = std::uint64_t(ix) * kHashX + std::uint64_t(iy) * kHashY;
            // Two correctly rounded divisions per instruction: the same
            // quotients as one at a time.
            const Pair ab = Pair{double(mix(h)), double(mix(h + kHashX))} / 65535.0;
            const Pair cd = Pair{double(mix(h + kHashY)), double(mix(h + kHashX + kHashY))} / 65535.0;
            cell = {true, ix, iy, ab[0], ab[1], cd[0], cd[1]};
        }
        const double a = cell.a, b = cell.b, c = cell.c, d = cell.d;
        const double tx = X - x0;
        const double ty = Y - y0;
        const double sx = tx * tx * (3 - 2 * tx);
        const double sy = ty * ty * (3 - 2 * ty);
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
