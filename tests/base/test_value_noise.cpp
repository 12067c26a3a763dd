// SPDX-License-Identifier: MIT
// The lattice of the value noise: a cell's corners are the hashes of its
// four lattice points, wherever the wrapped sums fall, and a lattice index
// is the floor of its coordinate on both sides of zero.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/value_noise.h"

namespace orielux {
namespace {

TEST(ValueNoise, ACellsCornersAreTheHashesOfItsLatticePoints) {
    struct Point {
        const char* name;
        std::int64_t ix, iy;
    };
    constexpr Point kPoints[] = {
        {"the origin", 0, 0},
        {"the sun's row", 41, 17},
        {"negative", -3, -12},
        {"far out, the sums wrap", 4'000'000'000'000'000, -7'000'000'000'000'000},
    };
    for (const Point& p : kPoints) {
        SCOPED_TRACE(p.name);
        const ValueNoise::Cell cell = ValueNoise::cell(p.ix, p.iy);
        EXPECT_EQ(cell.a, ValueNoise::hash(p.ix, p.iy));
        EXPECT_EQ(cell.b, ValueNoise::hash(p.ix + 1, p.iy));
        EXPECT_EQ(cell.c, ValueNoise::hash(p.ix, p.iy + 1));
        EXPECT_EQ(cell.d, ValueNoise::hash(p.ix + 1, p.iy + 1));
        for (double corner : {cell.a, cell.b, cell.c, cell.d}) {
            EXPECT_GE(corner, 0);
            EXPECT_LE(corner, 1);
        }
    }
    EXPECT_EQ(ValueNoise::hash(0, 0), 0);
}

TEST(ValueNoise, ALatticeIndexIsTheFloor) {
    for (double v : {0.0, 0.25, 1.0, 2.999, -0.25, -1.0, -1.5, -2.0, 1e15 + 0.5, -1e15 - 0.5}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(double(ValueNoise::floorIndex(v)), std::floor(v));
    }
    // Beyond 64 bits (a sky drifting at the far ends of the accepted
    // phases): the nearest end, never a conversion out of range.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max(), kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(ValueNoise::floorIndex(0x1p63), kMax);
    EXPECT_EQ(ValueNoise::floorIndex(1.99e20), kMax);
    EXPECT_EQ(ValueNoise::floorIndex(-1.99e20), kMin);
    EXPECT_EQ(ValueNoise::floorIndex(-0x1p63), kMin);
    EXPECT_EQ(ValueNoise::floorIndex(std::numeric_limits<double>::quiet_NaN()), kMin);
}

}  // namespace
}  // namespace orielux
