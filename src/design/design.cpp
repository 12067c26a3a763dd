// SPDX-License-Identifier: MIT
#include "design/design.h"

#include <algorithm>
#include <charconv>

namespace orielux {

std::size_t paletteIndexFromText(std::optional<std::string_view> text) {
    const std::int64_t last = std::int64_t(WindowPalette::all().size()) - 1;
    if (!text || text->empty()) return 0;
    std::string_view digits = *text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    // from_chars takes the sign itself only for '-'; parse the digits as
    // unsigned and apply the sign within the signed 64-bit range.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    std::int64_t number;
    if (negative) {
        if (magnitude > std::uint64_t(INT64_MAX) + 1) return 0;
        number = magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(magnitude);
    } else {
        if (magnitude > std::uint64_t(INT64_MAX)) return 0;
        number = std::int64_t(magnitude);
    }
    if (number < 0) return 0;
    return std::size_t(number > last ? last : number);
}

WindowDesign WindowDesign::random(SplitMix64& rng, const WindowDesign* previous,
                                  std::optional<std::size_t> firstPalette) {
    const auto& palettes = WindowPalette::all();
    WindowDesign design;

    if (!previous && firstPalette) {
        design.palette = palettes[std::min(*firstPalette, palettes.size() - 1)];
    } else if (!previous) {
        design.palette = palettes[std::size_t(rng.integer(std::int64_t(palettes.size())))];
    } else {
        std::vector<const WindowPalette*> candidates;
        for (const auto& palette : palettes)
            if (palette.name != previous->palette.name) candidates.push_back(&palette);
        if (candidates.size() >= 2)
            design.palette = *candidates[std::size_t(rng.integer(std::int64_t(candidates.size())))];
        else if (candidates.size() == 1) design.palette = *candidates.front();
        else design.palette = previous->palette;  // only one palette exists
    }

    std::array<Shape, 4> shapes = allShapes;
    rng.shuffle(std::span<Shape>(shapes));
    design.shapes.assign(shapes.begin(), shapes.begin() + 3);

    std::array<Pattern, 4> patterns = allPatterns;
    rng.shuffle(std::span<Pattern>(patterns));
    design.patterns.assign(patterns.begin(), patterns.end());

    design.seed = rng.next();
    return design;
}

}  // namespace orielux
