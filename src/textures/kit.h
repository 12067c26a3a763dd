#pragma once
// Small procedural textures, computed pixel by pixel and deterministic for
// their arguments: grey white noise (grain of the stone and the glass) and
// cords (the soft, wavy streaks of hand-made glass). Pure; any thread.

#include <cstdint>
#include <optional>

#include "base/image.h"

namespace orielux::Kit {

// size x size grey bytes, two generator draws per pixel (a triangular
// distribution around 127.5). nullopt when size < 1.
std::optional<GreyImage> noise(std::uint64_t seed, int size);

// size x size grey bytes of roughly vertical streaks, mean near 127.5 and a
// spread of about 0.22 * 255. Depends on the seed only through seed % 997.
// nullopt when size < 1.
std::optional<GreyImage> cords(std::uint64_t seed, int size);

}  // namespace orielux::Kit
