// SPDX-License-Identifier: MIT
#pragma once
// Value noise on the lattice of whole numbers, as the sky's clouds and haze
// (light/day.h, Sky::fbm) and the cords of the glass (textures/kit.h) sample
// it: a hash of each lattice point to 0…1, the four corners of a cell, and
// the smooth weights that blend them. Each caller sums its own octaves. The
// formulas are fixed so that the same seed gives the same picture
// everywhere; plain integer and double arithmetic, no state, any thread.

#include <cstdint>
#include <limits>

namespace orielux::ValueNoise {

inline constexpr std::uint64_t kHashX = 374761393;
inline constexpr std::uint64_t kHashY = 668265263;

// The wrapped 64-bit sum of lattice point (ix, iy) scaled by kHashX and
// kHashY. The sums of the point's neighbours are one scale step away:
// sum + kHashX is (ix + 1, iy), sum + kHashY is (ix, iy + 1).
inline std::uint64_t latticeSum(std::int64_t ix, std::int64_t iy) {
    return std::uint64_t(ix) * kHashX + std::uint64_t(iy) * kHashY;
}

// A lattice sum mixed down to 16 bits. Only the low 32 bits of n ^ (n >> 13)
// survive, so the kind of right shift does not matter.
inline std::uint32_t mix(std::uint64_t n) {
    std::uint32_t k = std::uint32_t(n ^ (n >> 13));
    k *= 1274126177u;
    k ^= k >> 16;
    return k & 0xFFFFu;
}

// The value at lattice point (ix, iy), in [0, 1].
inline double hash(std::int64_t ix, std::int64_t iy) { return double(mix(latticeSum(ix, iy))) / 65535.0; }

// floor() of v as a lattice index (without the range checks of std::floor
// on plain x86-64). Beyond ±2^63, where a scene's clock drifts the sky at
// the far ends of its accepted phases, the index stays at the nearest end
// (NaN at the lower one): the noise there is meaningless but defined.
inline std::int64_t floorIndex(double v) {
    if (!(v > -0x1p63 && v < 0x1p63))
        return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    const auto i = std::int64_t(v);
    return double(i) > v ? i - 1 : i;
}

// The values at the corners of the cell whose lowest corner is (ix, iy).
struct Cell {
    double a = 0;  // (ix, iy)
    double b = 0;  // (ix + 1, iy)
    double c = 0;  // (ix, iy + 1)
    double d = 0;  // (ix + 1, iy + 1)
};

inline Cell cell(std::int64_t ix, std::int64_t iy) {
    using Pair = double __attribute__((vector_size(16)));
    const std::uint64_t n = latticeSum(ix, iy);
    // Two correctly rounded divisions per instruction: the same quotients as
    // one at a time, each exactly hash() of its corner.
    const Pair low = Pair{double(mix(n)), double(mix(n + kHashX))} / 65535.0;
    const Pair high = Pair{double(mix(n + kHashY)), double(mix(n + kHashX + kHashY))} / 65535.0;
    return {low[0], low[1], high[0], high[1]};
}

// The weight t²(3 − 2t) of a position t within a cell, 0…1.
inline double smooth(double t) { return t * t * (3 - 2 * t); }

}  // namespace orielux::ValueNoise
