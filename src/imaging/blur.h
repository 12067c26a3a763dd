// SPDX-License-Identifier: MIT
#pragma once
// Edge-clamped Gaussian blur of the glows and the matte.
//
// The image is extended beyond its edges without limit by repeating its edge
// pixels, blurred with a Gaussian of standard deviation sigmaPx pixels, and
// cropped back to its own extent. All four channels of a premultiplied RGBA
// image are blurred alike, on the stored (sRGB-encoded) values; nothing is
// linearised.
//
// Accuracy: below sigma 2 the kernel is the sampled Gaussian itself (out to
// 4 sigma), within half a level of the exact result. From 2 on it is a
// cascade of five "extended" boxes: boxes of whole pixels with a fractional
// weight on their outer taps, chosen so that the cascade has exactly the
// variance sigma^2. Against a direct double-precision Gaussian of the clamped
// image, noise, checks, thin lines and steps, inside and along the edges,
// stay within 3.5 levels; no image at all can be more than 6 levels off (a
// pattern made to match the kernels' difference). The cost per pixel does
// not depend on sigma; only the margins of the extended edges grow with it.
// Between the two directions values keep 8 fractional bits; each result is
// rounded once, to the nearest level. In premultiplied RGBA no colour
// channel ends up above its alpha.
//
// Does not: blur in linear light, treat alpha differently from colour, or
// use more than the calling thread.

#include <cstdint>
#include <vector>

#include "base/image.h"
#include "base/pages.h"

namespace orielux {

// A blur with buffers of its own, reused from call to call, so that blurring
// several images of similar size touches no fresh memory after the first.
// Not thread-safe; one object per thread. Cheap to create empty.
class GaussianBlur {
public:
    // Blurs source into destination, which may be the same image; destination
    // takes source's size. sigmaPx <= 0 (or not a number) copies source
    // unchanged; so does an image without pixels. A sigma beyond 4 times the
    // image's larger side (plus 16) is treated as that much: such a blur has
    // spread each edge across the whole image, and the limit bounds time and
    // memory.
    void apply(const RgbaImage& source, RgbaImage& destination, double sigmaPx);
    void apply(const GreyImage& source, GreyImage& destination, double sigmaPx);

    // In place.
    void apply(RgbaImage& image, double sigmaPx) { apply(image, image, sigmaPx); }
    void apply(GreyImage& image, double sigmaPx) { apply(image, image, sigmaPx); }

    // Lets go of the buffers.
    void release();

private:
    void blurBytes(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int channels,
                   double sigmaPx);

    PageVector<std::uint16_t> between_;  // the image blurred along its rows, in 1/256 levels
    std::vector<float> lanes_;           // the working lines of the box cascade
};

// One-off blurs with buffers of their own.
void gaussianBlur(RgbaImage& image, double sigmaPx);
void gaussianBlur(GreyImage& image, double sigmaPx);

}  // namespace orielux
