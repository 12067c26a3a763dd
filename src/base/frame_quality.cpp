// SPDX-License-Identifier: MIT
#include "base/frame_quality.h"

#include <algorithm>
#include <cmath>

namespace orielux {

std::array<int, 2> shaftsGrid(std::array<int, 2> sceneGrid, int divisor) {
    if (divisor <= 1) return sceneGrid;
    for (int& side : sceneGrid) side = std::max(1, (side + divisor - 1) / divisor);
    return sceneGrid;
}

std::optional<std::array<int, 2>> reducedSize(const FrameQuality& quality, std::array<int, 2> drawable) {
    if (quality.resolution >= 1) return std::nullopt;
    std::array<int, 2> size;
    for (std::size_t i = 0; i < 2; ++i) size[i] = std::max(1, int(std::lround(drawable[i] * quality.resolution)));
    return size;
}

}  // namespace orielux
