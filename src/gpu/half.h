// SPDX-License-Identifier: MIT
#pragma once
// IEEE 754 half floats, for the sky map texture.

#include <cstdint>
#include <cstring>

namespace orielux {

// The half float nearest to f (ties to even); overflow becomes infinity.
inline std::uint16_t toHalf(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    x &= 0x7FFFFFFFu;
    if (x >= 0x7F800000u) return std::uint16_t(sign | 0x7C00u | (x > 0x7F800000u ? 0x200u : 0u));  // inf, nan
    if (x >= 0x477FF000u) return std::uint16_t(sign | 0x7C00u);  // rounds beyond the largest half
    if (x < 0x38800000u) {                                       // a subnormal half, or zero
        if (x < 0x33000000u) return std::uint16_t(sign);
        const std::uint32_t mantissa = (x & 0x7FFFFFu) | 0x800000u;
        const int shift = 126 - int(x >> 23);  // 14 .. 24
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return std::uint16_t(sign | half);
    }
    std::uint32_t half = ((x >> 13) - (112u << 10));
    const std::uint32_t rest = x & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return std::uint16_t(sign | half);
}

}  // namespace orielux
