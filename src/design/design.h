// SPDX-License-Identifier: MIT
#pragma once
// A window design: the small record from which one whole window is painted.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "design/palette.h"
#include "design/random.h"

namespace orielux {

// Medallion outlines, in the order of allShapes.
enum class Shape { circle, quatrefoil, lozenge, barbed };
inline constexpr std::array<Shape, 4> allShapes{Shape::circle, Shape::quatrefoil, Shape::lozenge, Shape::barbed};

// Medallion fillings, in the order of allPatterns.
enum class Pattern { rosette, star, wheel, foil };
inline constexpr std::array<Pattern, 4> allPatterns{Pattern::rosette, Pattern::star, Pattern::wheel, Pattern::foil};

struct WindowDesign {
    WindowPalette palette;
    std::vector<Shape> shapes;      // three distinct outlines; lancet k takes shapes[min(k, 4 - k)]
    std::vector<Pattern> patterns;  // all four fillings, in a random order
    std::uint64_t seed = 0;         // seed of the glass painter's own generators

    // A new design drawn from the caller's generator: seven draws for a first
    // design (previous absent) of a given palette, eight for every other. A
    // first design takes the palette of index firstPalette (clamped to the
    // palettes) without a draw, or, when firstPalette is absent, draws one of
    // all the palettes as later designs draw theirs; a later one draws a
    // palette other than previous's.
    static WindowDesign random(SplitMix64& rng, const WindowDesign* previous,
                               std::optional<std::size_t> firstPalette = 0);

    bool operator==(const WindowDesign&) const = default;
};

// The palette index that a text of ORIELUX_PALETTE selects: a whole decimal
// number with an optional sign, within 64 bits, clamped to the palettes;
// anything else (absent, empty, spaces, fractions, overflow) selects 0.
std::size_t paletteIndexFromText(std::optional<std::string_view> text);

}  // namespace orielux
