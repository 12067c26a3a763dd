// SPDX-License-Identifier: MIT
#pragma once
// `orielux stone`: the stone wall alone, as a PNG file.

#include <cstdint>
#include <optional>

#include "app/settings.h"

namespace orielux {

// Paints the wall for a view of config.size points at config.scale pixels
// per point (1 when absent) through the scene's fit, with the stone seed
// that a scene of config.seed (random when absent) draws for its first
// design, and writes it to config.out. Returns the process's exit status:
// 0, or 1 after one line on stderr.
int runStone(const Settings& settings);

// The stone seed of a scene's first design, as its DesignSchedule draws it:
// after the phase unless settings.phase gives it, the night seed, the dust
// seed and the first design's own draws, one draw for the stone.
std::uint64_t firstStoneSeed(std::uint64_t sceneSeed, const Settings& settings);

}  // namespace orielux
