// SPDX-License-Identifier: MIT
#pragma once
// Changing an image's size: the half- and eighth-size copies of the glass
// behind the glows, the small copy for the light shafts, and cutting a
// rectangle out of an image.
//
// Resampling maps the whole source onto the whole result: result pixel
// (X, Y) of a W x H source resampled to w x h covers the source rectangle
// from (X * W / w, Y * H / h) to ((X + 1) * W / w, (Y + 1) * H / h), and is
// the area-weighted average of the source over it (a box filter of exactly
// the footprint's size, on the stored premultiplied sRGB-encoded values, no
// linearisation), rounded to the nearest level. A whole-number ratio, as in
// 2880 to 1440 or to 576, averages plain blocks of source pixels exactly;
// enlarging gives each result pixel the source pixel it lies in, blended with
// its neighbour where it straddles two.
//
// An image without pixels, or a result size below one pixel, gives an image
// without pixels (width and height 0). Nothing else can fail.

#include "base/image.h"

namespace orielux {

// The result's size for a scale factor: round(width * factor) by
// round(height * factor), halves away from zero, at least 1 by 1 (2881 wide
// by 0.5 is 1441; 3 wide by 0.125 is 1). A factor that is not above 0 gives
// an image without pixels.
int scaledLength(int length, double factor);

// `image` scaled by `factor` in both directions: resample(image,
// scaledLength(width, factor), scaledLength(height, factor)).
RgbaImage downscale(const RgbaImage& image, double factor);
GreyImage downscale(const GreyImage& image, double factor);

// The whole of `image` drawn into the whole of a width x height image.
RgbaImage resample(const RgbaImage& image, int width, int height);
GreyImage resample(const GreyImage& image, int width, int height);

// The pixels of `image` within the rectangle from (x, y), width by height
// pixels, top row first; the part of the rectangle outside the image is left
// out, so the result may be smaller than asked, or without pixels.
RgbaImage crop(const RgbaImage& image, int x, int y, int width, int height);
GreyImage crop(const GreyImage& image, int x, int y, int width, int height);

}  // namespace orielux
