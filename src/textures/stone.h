// SPDX-License-Identifier: MIT
#pragma once
// The wall of dressed stone around the window: coursed ashlar blocks with
// thin mortar joints, a shaded pier between every two lancets, darker outer
// jambs and a moulded edge around every opening. Deterministic to the byte
// for a seed and a bitmap size.

#include <cstdint>
#include <vector>

#include "design/random.h"
#include "draw/context.h"

namespace orielux::Stone {

// Paints the wall over the reference rectangle (-300, -300) to (1900, 1400).
// The caller has already concatenated the transform from reference units
// (1600 x 1000, y down) to the bitmap and set the interpolation to high.
// Blend mode, alpha and clip are changed only inside saved states; the fill
// and stroke colours, line width and line join it sets stay set. Missing
// grain images leave the wall without grain; nothing is reported. Runs on
// the caller's thread, touching only its context.
void paint(Context& context, std::uint64_t seed);
// The same, for a bitmap of `pixels` (its whole size): only its own pixels
// are worked on.
void paint(Context& context, std::uint64_t seed, Size pixels);

// The tint of every block, course by course from the top and left to right
// within a course: one draw each, unit() * 2 - 1, so 735 draws. Negative
// tints darken a block, positive ones warm it.
std::vector<double> blockTints(SplitMix64& rng);

}  // namespace orielux::Stone
