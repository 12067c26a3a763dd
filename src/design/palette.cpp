// SPDX-License-Identifier: MIT
#include "design/palette.h"

namespace orielux {
namespace {

constexpr RGB bytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

}  // namespace

namespace Pot {
const RGB blue = bytes(31, 64, 168);
const RGB navy = bytes(23, 42, 122);
const RGB ruby = bytes(179, 18, 46);
const RGB deepRuby = bytes(126, 12, 34);
const RGB gold = bytes(232, 169, 34);
const RGB amber = bytes(201, 86, 28);
const RGB green = bytes(29, 122, 74);
const RGB deepGreen = bytes(18, 82, 54);
const RGB violet = bytes(91, 45, 140);
const RGB paleAmber = bytes(230, 211, 164);
const RGB silver = bytes(227, 225, 211);
}  // namespace Pot

const Mix& WindowPalette::blueMix() {
    static const Mix mix{{Pot::blue, 40}, {Pot::navy, 20},  {Pot::ruby, 18}, {Pot::gold, 7},
                         {Pot::green, 7}, {Pot::violet, 5}, {Pot::amber, 3}};
    return mix;
}

const Mix& WindowPalette::rubyMix() {
    static const Mix mix{{Pot::ruby, 34}, {Pot::deepRuby, 16}, {Pot::blue, 20},
                         {Pot::gold, 14}, {Pot::violet, 10},   {Pot::green, 6}};
    return mix;
}

const Mix& WindowPalette::emeraldMix() {
    static const Mix mix{{Pot::green, 32}, {Pot::deepGreen, 16}, {Pot::gold, 18},
                         {Pot::blue, 16},  {Pot::ruby, 10},      {Pot::paleAmber, 8}};
    return mix;
}

const Mix& WindowPalette::amberMix() {
    static const Mix mix{{Pot::gold, 28}, {Pot::amber, 20}, {Pot::ruby, 18},
                         {Pot::blue, 18}, {Pot::green, 8},  {Pot::violet, 8}};
    return mix;
}

const Mix& WindowPalette::violetMix() {
    static const Mix mix{{Pot::violet, 30}, {Pot::navy, 22}, {Pot::blue, 20},
                         {Pot::ruby, 14},   {Pot::gold, 8},  {Pot::green, 6}};
    return mix;
}

const std::vector<WindowPalette>& WindowPalette::all() {
    static const std::vector<WindowPalette> palettes{
        {"Jewel",
         {blueMix(), rubyMix()},
         {Pot::ruby, Pot::blue},
         Pot::gold,
         Pot::gold,
         Pot::navy,
         {Pot::gold, Pot::ruby, Pot::green, Pot::silver},
         false},
        {"Garden",
         {emeraldMix(), amberMix()},
         {Pot::ruby, Pot::blue},
         Pot::gold,
         Pot::gold,
         Pot::deepGreen,
         {Pot::gold, Pot::ruby, Pot::blue, Pot::silver},
         false},
        {"Twilight",
         {violetMix(), blueMix()},
         {Pot::gold, Pot::ruby},
         Pot::gold,
         Pot::gold,
         Pot::navy,
         {Pot::gold, Pot::ruby, Pot::green, Pot::silver},
         false},
        {"Ember",
         {amberMix(), rubyMix()},
         {Pot::blue, Pot::green},
         Pot::gold,
         Pot::gold,
         Pot::navy,
         {Pot::gold, Pot::blue, Pot::green, Pot::silver},
         false},
    };
    return palettes;
}

}  // namespace orielux
