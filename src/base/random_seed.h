// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace orielux {

// Eight bytes from the system's random source, as an unsigned 64-bit number.
std::uint64_t randomSeed();

}  // namespace orielux
