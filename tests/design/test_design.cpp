// SPDX-License-Identifier: MIT
// The choice of a window design: the palette variable, the order of draws,
// and what a design always holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "design/design.h"

namespace orielux {
namespace {

constexpr std::uint64_t kGoldenStep = 0x9E3779B97F4A7C15ull;  // the generator's increment

const WindowPalette& paletteNamed(const std::string& name) {
    for (const auto& palette : WindowPalette::all())
        if (palette.name == name) return palette;
    ADD_FAILURE() << "no palette " << name;
    return WindowPalette::all().front();
}

struct PaletteTextCase {
    const char* text;  // nullptr: unset
    const char* palette;
};

constexpr PaletteTextCase kPaletteTexts[] = {
    {nullptr, "Jewel"},
    {"", "Jewel"},
    {"abc", "Jewel"},
    {" 2", "Jewel"},
    {"2 ", "Jewel"},
    {"2.0", "Jewel"},
    {"1e0", "Jewel"},
    {"0x2", "Jewel"},
    {"+", "Jewel"},
    {"-", "Jewel"},
    {"+-2", "Jewel"},
    {"0", "Jewel"},
    {"1", "Garden"},
    {"2", "Twilight"},
    {"+2", "Twilight"},
    {"002", "Twilight"},
    {"3", "Ember"},
    {"-1", "Jewel"},
    {"-0", "Jewel"},
    {"99", "Ember"},
    {"9223372036854775807", "Ember"},
    {"-9223372036854775808", "Jewel"},
    {"9223372036854775808", "Jewel"},  // past 64 bits: unusable, so 0
    {"99999999999999999999999", "Jewel"},
};

TEST(PaletteVariable, TextsSelectPalettes) {
    for (const auto& c : kPaletteTexts) {
        SCOPED_TRACE(c.text ? std::string("\"") + c.text + "\"" : std::string("unset"));
        std::optional<std::string_view> text;
        if (c.text) text = c.text;
        EXPECT_EQ(WindowPalette::all()[paletteIndexFromText(text)].name, c.palette);
    }
}

TEST(PaletteVariable, ChoosesTheFirstDesignsPaletteWithoutADraw) {
    for (const auto& c : kPaletteTexts) {
        SCOPED_TRACE(c.text ? std::string("\"") + c.text + "\"" : std::string("unset"));
        std::optional<std::string_view> text;
        if (c.text) text = c.text;
        SplitMix64 rng(11);
        const WindowDesign design = WindowDesign::random(rng, nullptr, paletteIndexFromText(text));
        EXPECT_EQ(design.palette.name, c.palette);
        EXPECT_EQ(rng.state, 11 + 7 * kGoldenStep);  // six shuffle draws and the seed
    }
}

TEST(WindowDesign, DrawsInOrderPaletteShapesPatternsSeed) {
    SplitMix64 rng(0xFEED);
    const WindowDesign first = WindowDesign::random(rng, nullptr);
    for (int round = 0; round < 50; ++round) {
        const WindowDesign previous = round == 0 ? first : WindowDesign::random(rng, nullptr);
        SplitMix64 raw = rng;

        // The candidates are the other three palettes, in table order.
        std::vector<std::string> candidates;
        for (const auto& palette : WindowPalette::all())
            if (palette.name != previous.palette.name) candidates.push_back(palette.name);
        const std::string palette = candidates[raw.next() % candidates.size()];
        std::array<Shape, 4> shapes = allShapes;
        for (int i = 3; i >= 1; --i) std::swap(shapes[i], shapes[raw.next() % std::uint64_t(i + 1)]);
        std::array<Pattern, 4> patterns = allPatterns;
        for (int i = 3; i >= 1; --i) std::swap(patterns[i], patterns[raw.next() % std::uint64_t(i + 1)]);
        const std::uint64_t seed = raw.next();

        const WindowDesign design = WindowDesign::random(rng, &previous);
        EXPECT_EQ(design.palette, paletteNamed(palette));
        EXPECT_EQ(design.shapes, std::vector<Shape>(shapes.begin(), shapes.begin() + 3));
        EXPECT_EQ(design.patterns, std::vector<Pattern>(patterns.begin(), patterns.end()));
        EXPECT_EQ(design.seed, seed);
        EXPECT_EQ(rng, raw);  // eight draws
    }
}

// Without a first palette, the first design draws its palette from all of
// them, as a later design draws from the others, then the rest as always.
TEST(WindowDesign, AFirstDesignWithoutAPaletteDrawsOneFromThemAll) {
    const auto& all = WindowPalette::all();
    std::vector<int> seen(all.size());
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        SplitMix64 rng(seed), raw(seed), sameDraws(seed);
        const WindowPalette& palette = all[raw.next() % all.size()];
        const WindowDesign design = WindowDesign::random(rng, nullptr, std::nullopt);
        EXPECT_EQ(design.palette, palette) << "seed " << seed;
        // Every other draw as a later design makes them.
        WindowDesign previous;
        previous.palette.name = "none";  // no palette is left out
        const WindowDesign later = WindowDesign::random(sameDraws, &previous);
        EXPECT_EQ(design.shapes, later.shapes) << "seed " << seed;
        EXPECT_EQ(design.patterns, later.patterns) << "seed " << seed;
        EXPECT_EQ(design.seed, later.seed) << "seed " << seed;
        EXPECT_EQ(rng, sameDraws) << "eight draws";
        seen[std::size_t(&palette - all.data())] += 1;
    }
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_GT(seen[i], 0) << all[i].name << " never drawn";
}

TEST(WindowDesign, PaletteDrawThatIsAMultipleTakesTheFirstCandidate) {
    struct Case {
        const char* previous;
        const char* first;
    };
    const Case cases[] = {{"Jewel", "Garden"}, {"Garden", "Jewel"}, {"Ember", "Jewel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        WindowDesign previous;
        previous.palette = paletteNamed(c.previous);
        for (std::uint64_t seed = 0; seed < 40; ++seed) {
            SplitMix64 probe(seed);
            if (probe.next() % 3 != 0) continue;
            SplitMix64 rng(seed);
            EXPECT_EQ(WindowDesign::random(rng, &previous).palette.name, c.first) << "seed " << seed;
        }
    }
}

TEST(WindowDesign, ShuffleThatMovesNothingDropsBarbed) {
    int found = 0;
    for (std::uint64_t seed = 0; seed < 2000 && found < 3; ++seed) {
        SplitMix64 probe(seed);
        if (probe.next() % 4 != 3 || probe.next() % 3 != 2 || probe.next() % 2 != 1) continue;
        found += 1;
        SplitMix64 rng(seed);
        const WindowDesign design = WindowDesign::random(rng, nullptr);
        EXPECT_EQ(design.shapes, (std::vector<Shape>{Shape::circle, Shape::quatrefoil, Shape::lozenge}))
            << "seed " << seed;
    }
    EXPECT_EQ(found, 3);
}

TEST(WindowDesign, ConsecutiveDesignsChangePaletteAndHoldDistinctFigures) {
    SplitMix64 rng(31337);
    WindowDesign design = WindowDesign::random(rng, nullptr, 3);
    EXPECT_EQ(design.palette.name, "Ember");
    std::set<std::string> palettesSeen;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // The first palette only concerns a scene's first design.
        WindowDesign next = WindowDesign::random(rng, &design);
        EXPECT_NE(next.palette.name, design.palette.name);
        palettesSeen.insert(next.palette.name);
        EXPECT_EQ(std::set<Shape>(next.shapes.begin(), next.shapes.end()).size(), 3u);
        EXPECT_EQ(next.patterns.size(), 4u);
        EXPECT_EQ(std::set<Pattern>(next.patterns.begin(), next.patterns.end()).size(), 4u);
        design = std::move(next);
    }
    EXPECT_EQ(palettesSeen.size(), 4u);
}

TEST(WindowDesign, SameGeneratorAndPreviousGiveTheSameDesign) {
    SplitMix64 a(8), b(8);
    const WindowDesign firstA = WindowDesign::random(a, nullptr);
    const WindowDesign firstB = WindowDesign::random(b, nullptr);
    EXPECT_EQ(firstA, firstB);
    EXPECT_EQ(WindowDesign::random(a, &firstA), WindowDesign::random(b, &firstB));
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace orielux
