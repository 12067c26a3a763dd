// SPDX-License-Identifier: MIT
#pragma once
// Pictures of the glass kept as PNG files for the glass painter's tests and
// tools, and how far two of them are apart.

#include <optional>
#include <string>

#include "base/image.h"

namespace orielux::test {

// The PNG file at `path` as premultiplied RGBA (the glass painter's own
// form); nullopt when it cannot be read.
std::optional<RgbaImage> readPicture(const std::string& path);

// How far two pictures of one size are apart, channel by channel (red,
// green, blue and alpha, premultiplied).
struct PictureDifference {
    double within2 = 0;  // share of channels at most 2 levels apart
    int largest = 0;     // the largest difference of any channel
    int x = 0, y = 0;    // a pixel where it is
};

// Both must have the same size and hold their pixels.
PictureDifference difference(const RgbaImage& a, const RgbaImage& b);

// What the glass painter keeps of a picture when it is changed for speed:
// within 2 levels on 99.5 % of the channels and nowhere more than 16 apart.
inline bool keepsThePicture(const PictureDifference& d) { return d.within2 >= 0.995 && d.largest <= 16; }

}  // namespace orielux::test
