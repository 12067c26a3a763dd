// SPDX-License-Identifier: MIT
// The pot colours, the mixes and the four palettes of the glass.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "design/palette.h"
#include "design/random.h"

namespace orielux {
namespace {

TEST(Pot, ColoursAreWholeBytesOver255) {
    struct Case {
        const char* name;
        RGB colour;
        int r, g, b;
    };
    const Case cases[] = {
        {"blue", Pot::blue, 31, 64, 168},       {"navy", Pot::navy, 23, 42, 122},
        {"ruby", Pot::ruby, 179, 18, 46},       {"deepRuby", Pot::deepRuby, 126, 12, 34},
        {"gold", Pot::gold, 232, 169, 34},      {"amber", Pot::amber, 201, 86, 28},
        {"green", Pot::green, 29, 122, 74},     {"deepGreen", Pot::deepGreen, 18, 82, 54},
        {"violet", Pot::violet, 91, 45, 140},   {"paleAmber", Pot::paleAmber, 230, 211, 164},
        {"silver", Pot::silver, 227, 225, 211},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The double nearest to n / 255.
        EXPECT_EQ(c.colour.r, c.r / 255.0);
        EXPECT_EQ(c.colour.g, c.g / 255.0);
        EXPECT_EQ(c.colour.b, c.b / 255.0);
    }
    EXPECT_EQ(Pot::blue.r, 0.12156862745098039);
}

TEST(WindowPalette, MixesAlwaysYieldAColour) {
    struct Case {
        const char* name;
        const Mix& mix;
        std::vector<RGB> colours;
    };
    const Case cases[] = {
        {"blueMix",
         WindowPalette::blueMix(),
         {Pot::blue, Pot::navy, Pot::ruby, Pot::gold, Pot::green, Pot::violet, Pot::amber}},
        {"rubyMix",
         WindowPalette::rubyMix(),
         {Pot::ruby, Pot::deepRuby, Pot::blue, Pot::gold, Pot::violet, Pot::green}},
        {"emeraldMix",
         WindowPalette::emeraldMix(),
         {Pot::green, Pot::deepGreen, Pot::gold, Pot::blue, Pot::ruby, Pot::paleAmber}},
        {"amberMix", WindowPalette::amberMix(), {Pot::gold, Pot::amber, Pot::ruby, Pot::blue, Pot::green, Pot::violet}},
        {"violetMix",
         WindowPalette::violetMix(),
         {Pot::violet, Pot::navy, Pot::blue, Pot::ruby, Pot::gold, Pot::green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.mix.size(), c.colours.size());
        double sum = 0;
        std::vector<double> weights;
        for (std::size_t i = 0; i < c.mix.size(); ++i) {
            EXPECT_EQ(c.mix[i].colour, c.colours[i]) << "entry " << i;
            EXPECT_GT(c.mix[i].weight, 0);
            sum += c.mix[i].weight;
            weights.push_back(c.mix[i].weight);
        }
        EXPECT_EQ(sum, 100);
        SplitMix64 rng(1);
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(rng.weighted(weights).has_value());
    }
}

TEST(WindowPalette, FourNamedPalettesInOrder) {
    const auto& all = WindowPalette::all();
    ASSERT_EQ(all.size(), 4u);
    const char* names[] = {"Jewel", "Garden", "Twilight", "Ember"};
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, names[i]);
        distinct.insert(all[i].name);
    }
    EXPECT_EQ(distinct.size(), all.size());
}

TEST(WindowPalette, PalettesHoldTheirGlass) {
    struct Case {
        const char* name;
        std::vector<const Mix*> grounds;
        std::vector<RGB> borders;
        RGB behind;
        std::vector<RGB> cores;
    };
    const Case cases[] = {
        {"Jewel",
         {&WindowPalette::blueMix(), &WindowPalette::rubyMix()},
         {Pot::ruby, Pot::blue},
         Pot::navy,
         {Pot::gold, Pot::ruby, Pot::green, Pot::silver}},
        {"Garden",
         {&WindowPalette::emeraldMix(), &WindowPalette::amberMix()},
         {Pot::ruby, Pot::blue},
         Pot::deepGreen,
         {Pot::gold, Pot::ruby, Pot::blue, Pot::silver}},
        {"Twilight",
         {&WindowPalette::violetMix(), &WindowPalette::blueMix()},
         {Pot::gold, Pot::ruby},
         Pot::navy,
         {Pot::gold, Pot::ruby, Pot::green, Pot::silver}},
        {"Ember",
         {&WindowPalette::amberMix(), &WindowPalette::rubyMix()},
         {Pot::blue, Pot::green},
         Pot::navy,
         {Pot::gold, Pot::blue, Pot::green, Pot::silver}},
    };
    const auto& all = WindowPalette::all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& c = cases[i];
        const WindowPalette& palette = all[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(palette.grounds.size(), 2u);  // lancets 0, 2, 4 take the first, 1 and 3 the second
        EXPECT_EQ(palette.grounds[0], *c.grounds[0]);
        EXPECT_EQ(palette.grounds[1], *c.grounds[1]);
        EXPECT_EQ(palette.borders, c.borders);
        EXPECT_EQ(palette.fillet, Pot::gold);
        EXPECT_EQ(palette.ring, Pot::gold);
        EXPECT_EQ(palette.behind, c.behind);
        EXPECT_EQ(palette.cores, c.cores);
        EXPECT_FALSE(palette.quarries);
    }
}

}  // namespace
}  // namespace orielux
