// SPDX-License-Identifier: MIT
#pragma once
// Glass colours: the pot colours, the weighted mixes and the four named
// palettes. Every colour is sRGB-encoded and painted as it stands.

#include <span>
#include <string>
#include <vector>

namespace orielux {

struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const RGB&) const = default;
};

// The colours of the glass as it comes from the pot.
namespace Pot {
extern const RGB blue, navy, ruby, deepRuby, gold, amber, green, deepGreen, violet, paleAmber, silver;
}

struct MixEntry {
    RGB colour;
    double weight = 0;
    bool operator==(const MixEntry&) const = default;
};
using Mix = std::vector<MixEntry>;

struct WindowPalette {
    std::string name;
    std::vector<Mix> grounds;  // field glass: lancet k takes grounds[k % count]
    std::vector<RGB> borders;  // border bands: lancet k takes borders[k % count]
    RGB fillet;
    RGB ring;
    RGB behind;
    std::vector<RGB> cores;  // at least four
    bool quarries = false;   // quarry glazing instead of the lattice

    static const Mix& blueMix();
    static const Mix& rubyMix();
    static const Mix& emeraldMix();
    static const Mix& amberMix();
    static const Mix& violetMix();

    // Jewel, Garden, Twilight, Ember, in that order.
    static const std::vector<WindowPalette>& all();

    bool operator==(const WindowPalette&) const = default;
};

}  // namespace orielux
