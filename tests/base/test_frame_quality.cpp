// SPDX-License-Identifier: MIT
// The levels of quality, the shafts grid and the picture's size at each.
// What a level makes of a frame's uniforms is the scene's
// (tests/scene/test_frame_levels.cpp).

#include <gtest/gtest.h>

#include "base/frame_quality.h"

namespace orielux {
namespace {

TEST(QualityLevels, EachLevelCostsLessThanTheOneAboveAndTheFirstIsTheWholePicture) {
    EXPECT_EQ(kQuality[0], FrameQuality{});
    for (int level = 1; level < kQualityLevels; ++level) {
        SCOPED_TRACE(level);
        const FrameQuality& above = kQuality[std::size_t(level - 1)];
        const FrameQuality& here = kQuality[std::size_t(level)];
        EXPECT_GE(here.traceEvery, above.traceEvery);
        EXPECT_GE(here.shaftsDivisor, above.shaftsDivisor);
        EXPECT_LE(here.resolution, above.resolution);
        EXPECT_NE(here, above);
    }
}

TEST(QualityLevels, ACoarserShaftsGridAndASmallerPictureRoundAndKeepAPixel) {
    struct Case {
        const char* name;
        std::array<int, 2> grid;
        int divisor;
        std::array<int, 2> coarser;
    };
    const Case kCases[] = {
        {"the scene's grid", {205, 129}, 1, {205, 129}},
        {"half, rounded up", {205, 129}, 2, {103, 65}},
        {"even sides", {204, 128}, 2, {102, 64}},
        {"one texel stays one", {1, 1}, 2, {1, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shaftsGrid(c.grid, c.divisor), c.coarser);
    }

    EXPECT_EQ(reducedSize(kQuality[2], {1440, 900}), std::nullopt) << "full resolution: into the drawable";
    EXPECT_EQ(reducedSize(kQuality[3], {1440, 900}), (std::array<int, 2>{1008, 630}));
    EXPECT_EQ(reducedSize(kQuality[3], {641, 401}), (std::array<int, 2>{449, 281}));  // 448.7, 280.7
    EXPECT_EQ(reducedSize(kQuality[4], {641, 401}), (std::array<int, 2>{321, 201}));  // halves round away
    EXPECT_EQ(reducedSize(kQuality[4], {1, 1}), (std::array<int, 2>{1, 1}));
}

}  // namespace
}  // namespace orielux
