// SPDX-License-Identifier: MIT
#pragma once
// Small procedural textures, computed pixel by pixel and deterministic for
// their arguments: grey white noise (grain of the stone and the glass) and
// cords (the soft, wavy streaks of hand-made glass). Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "base/image.h"

namespace orielux::Kit {

// size x size grey bytes, two generator draws per pixel (a triangular
// distribution around 127.5). nullopt when size < 1.
std::optional<GreyImage> noise(std::uint64_t seed, int size);

// size x size grey bytes of roughly vertical streaks, mean near 127.5 and a
// spread of about 0.22 * 255. Depends on the seed only through seed % 997.
// nullopt when size < 1.
std::optional<GreyImage> cords(std::uint64_t seed, int size);

// The last step of cords: size x size field values (row by row, top first)
// normalised to a mean grey of 127.5 and a spread of 0.22 * 255, rounded
// half away from zero. A flat field (deviation under 1e-6) stays at 128.
// Requires values.size() == size * size.
GreyImage cordBytes(std::span<const double> values, int size);

}  // namespace orielux::Kit
