// SPDX-License-Identifier: MIT
#pragma once
// Plain CPU images: the currency between the painters, the image operations,
// the light grids and the texture uploads. Rows are stored top row first,
// without padding. Large ones live in pages of their own (base/pages.h).
// Nothing here knows about cairo or GL.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/pages.h"

namespace orielux {

// One grey byte per pixel, width bytes per row.
struct GreyImage {
    int width = 0;
    int height = 0;
    PageVector<std::uint8_t> bytes;  // width * height

    std::uint8_t at(int x, int y) const { return bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    bool operator==(const GreyImage&) const = default;
};

// Four bytes per pixel in the order R, G, B, A; sRGB-encoded colour with the
// alpha premultiplied into it; 4 * width bytes per row.
struct RgbaImage {
    int width = 0;
    int height = 0;
    PageVector<std::uint8_t> bytes;  // 4 * width * height

    std::size_t stride() const { return 4 * std::size_t(width); }
    const std::uint8_t* pixel(int x, int y) const {
        return bytes.data() + std::size_t(y) * stride() + 4 * std::size_t(x);
    }
    std::uint8_t* pixel(int x, int y) { return bytes.data() + std::size_t(y) * stride() + 4 * std::size_t(x); }
    bool operator==(const RgbaImage&) const = default;
};

}  // namespace orielux
