// SPDX-License-Identifier: MIT
#pragma once
// Per-pixel operations on premultiplied RGBA: the colour matrix and its two
// common cases, the saturation of the bloom, and source-over compositing.
// All act on the stored sRGB-encoded values (no linearisation), in place,
// and round each result once to the nearest level.
//
// Premultiplied input is taken apart as the colour operations of the
// original filters do: a pixel (r, g, b, a) in levels becomes the
// unpremultiplied colour (r/a, g/a, b/a) and alpha a/255 (colour 0 where
// a is 0), the operation acts on that, and the result is premultiplied
// again. Results are clamped to 0..1 per component; where noted, a colour may
// then stand above its alpha, as the original filters leave it.

#include <array>

#include "base/image.h"

namespace orielux {

// Four weights for the unpremultiplied (red, green, blue, alpha) of a pixel,
// or, as a bias, four values added.
using ColourVector = std::array<double, 4>;

// The general colour matrix: with u the unpremultiplied colour and alpha,
// r' = red . u + bias[0], g' = green . u + bias[1], b' = blue . u + bias[2],
// a' = alpha . u + bias[3]; the pixel becomes (r' a', g' a', b' a', a'),
// each clamped to 0..1. Colour may end above alpha (a brightened colour
// keeps its brightness). The identity is red (1, 0, 0, 0), green
// (0, 1, 0, 0), blue (0, 0, 1, 0), alpha (0, 0, 0, 1), bias 0.
void colourMatrix(RgbaImage& image, const ColourVector& red, const ColourVector& green, const ColourVector& blue,
                  const ColourVector& alpha, const ColourVector& bias);

// The colour matrix with alpha (0, 0, 0, factor) and every other vector at
// its identity: the image made that much more transparent, all four
// premultiplied components times factor (factor >= 0).
void opacity(RgbaImage& image, double factor);

// The colour matrix with red (factor, 0, 0, 0), green (0, factor, 0, 0) and
// blue (0, 0, factor, 0): each premultiplied colour component times factor,
// clamped to 255, alpha unchanged (factor >= 0).
void scaleColour(RgbaImage& image, double factor);

// Saturation alone: the unpremultiplied colour moves from its luminance grey
// y = 0.2125 r + 0.7154 g + 0.0721 b (the Rec. 709 weights, applied to the
// encoded values) towards itself and beyond: y + amount * (colour - y),
// clamped to 0..1, premultiplied again. 1 changes nothing, 0 gives the grey,
// above 1 strengthens the colour. Alpha is unchanged.
void saturation(RgbaImage& image, double amount);

// `top` laid over `bottom` with source-over: each premultiplied component
// becomes top + bottom * (1 - top alpha), clamped to 255. The two must be of
// the same size; otherwise `bottom` is left as it is.
void sourceOver(const RgbaImage& top, RgbaImage& bottom);

}  // namespace orielux
