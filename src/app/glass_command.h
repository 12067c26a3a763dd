#pragma once
// `orielux glass`: the painted glass of a scene's first design alone, as a
// PNG file, transparent where the stone will show.

#include <cstdint>
#include <optional>

#include "app/options.h"
#include "design/design.h"

namespace orielux {

// Paints the first design of a scene of config.seed (random when absent) for
// a view of config.size points at config.scale pixels per point (1 when
// absent) through the scene's fit, and writes it to config.out.
// config.palette, when given, replaces the design's palette as
// ORIELUX_PALETTE would. Returns the process's exit status: 0, or 1 after one
// line on stderr.
int runGlass(const Config& config);

// The first design of a scene of `sceneSeed`: after the scene's construction
// draws (the phase unless ORIELUX_PHASE gives it, the night seed, the dust
// seed), with the palette of index `palette` when given.
WindowDesign firstDesign(std::uint64_t sceneSeed, std::optional<std::size_t> palette);

}  // namespace orielux
