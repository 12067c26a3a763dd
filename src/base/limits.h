// SPDX-License-Identifier: MIT
#pragma once
// The largest picture Orielux makes, in pixels on a side. The command line
// refuses a size (after --scale) beyond it, with this number in its message;
// everything below it sizes its bitmaps from it. It lies well within the
// drawing layer's own bitmap limit (draw/context.h, kMaxBitmapSide), which
// the drawing layer checks for itself.

namespace orielux {

inline constexpr int kMaxPictureSide = 16384;

}  // namespace orielux
