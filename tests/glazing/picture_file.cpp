// SPDX-License-Identifier: MIT
#include "glazing/picture_file.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>

namespace orielux::test {

std::optional<RgbaImage> readPicture(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGBA;  // 8-bit sRGB, straight alpha
    RgbaImage image;
    image.width = int(png.width);
    image.height = int(png.height);
    image.bytes.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // The file holds straight alpha; the painter premultiplies, rounding to
    // nearest.
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
        const unsigned a = image.bytes[i + 3];
        for (std::size_t c = 0; c < 3; ++c) image.bytes[i + c] = std::uint8_t((image.bytes[i + c] * a + 127) / 255);
    }
    return image;
}

PictureDifference difference(const RgbaImage& a, const RgbaImage& b) {
    PictureDifference d;
    std::size_t close = 0;
    const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int k = std::abs(int(a.bytes[i]) - int(b.bytes[i]));
        close += k <= 2;
        if (k > d.largest) {
            d.largest = k;
            d.x = int(i / 4 % std::size_t(a.width));
            d.y = int(i / 4 / std::size_t(a.width));
        }
    }
    d.within2 = n ? double(close) / double(n) : 1.0;
    return d;
}

}  // namespace orielux::test
