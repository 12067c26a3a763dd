// SPDX-License-Identifier: MIT
#pragma once
// The levels of quality a frame can be drawn at, from the whole picture
// down, in the order that costs the eye least:
//   0  the whole picture: shafts traced every 96 ms at the scene's grid
//   1  shafts traced a third as often (the longer cross-fade hides it)
//   2  shafts also on a grid of half the texels each way
//   3  the picture composed at 0.7 of the view's resolution each way and
//      stretched over the drawable
//   4  the same at half the resolution each way
//   5  for large drawables on a software renderer: the picture at 0.35 of
//      the resolution each way, shafts on a grid of a third of the texels
//      each way traced every 384 ms
// host/quality.h chooses the level; the scene composes each frame for it
// (OrieluxScene::nextFrame: its tracing interval, its shafts grid, its
// picture's size and every length in that picture's pixels) and the canvas
// draws the record as it stands.

#include <array>
#include <optional>

namespace orielux {

// What one level changes in a frame.
struct FrameQuality {
    double traceEvery = 0.096;  // seconds of scene time between shafts traces
    int shaftsDivisor = 1;      // the shafts grid has 1 / divisor of the scene's texels each way
    double resolution = 1;      // the picture's internal resolution as a share of the drawable's, each way

    bool operator==(const FrameQuality&) const = default;
};

inline constexpr int kQualityLevels = 6;
inline constexpr std::array<FrameQuality, kQualityLevels> kQuality = {{
    {0.096, 1, 1},
    {0.288, 1, 1},
    {0.288, 2, 1},
    {0.288, 2, 0.7},
    {0.288, 2, 0.5},
    {0.384, 3, 0.35},
}};

// The shafts grid at a level: each side of the scene's grid divided by the
// divisor, rounded up, at least 1.
std::array<int, 2> shaftsGrid(std::array<int, 2> sceneGrid, int divisor);

// The size in pixels of the texture the picture of a drawable of that size
// is composed into at a level: each side times the resolution, rounded, at
// least 1. nullopt at full resolution: the picture goes straight into the
// drawable.
std::optional<std::array<int, 2>> reducedSize(const FrameQuality& quality, std::array<int, 2> drawable);

}  // namespace orielux
