// SPDX-License-Identifier: MIT
#pragma once
// `orielux glass`: the painted glass of a scene's first design alone, as a
// PNG file, transparent where the stone will show.

#include <cstdint>
#include <optional>

#include "app/settings.h"
#include "design/design.h"

namespace orielux {

// Paints the first design of a scene of config.seed (random when absent) for
// a view of config.size points at config.scale pixels per point (1 when
// absent) through the scene's fit, and writes it to config.out.
// The design takes settings.palette (-palette, else ORIELUX_PALETTE) and the
// painter settings.timing. Returns the process's exit status: 0, or 1 after one
// line on stderr.
int runGlass(const Settings& settings);

// The first design of a scene of `sceneSeed` made with these settings, as
// its DesignSchedule draws it: after the phase unless settings.phase gives
// it, the night seed and the dust seed, with the palette of index
// settings.palette.
WindowDesign firstDesign(std::uint64_t sceneSeed, const Settings& settings);

}  // namespace orielux
