// SPDX-License-Identifier: MIT
#pragma once
// The haze wisps in front of the window: a 480 x 300 black mask whose
// opacity is a warped, thresholded noise. Pure; any thread.

#include <optional>

#include "base/image.h"

namespace orielux::Haze {

// 480 x 300 premultiplied RGBA; only the alpha bytes are non-zero.
// nullopt when its memory cannot be had.
std::optional<RgbaImage> paint();

// The same image, painted once for the process (on a thread of its own
// from the first call of prepare or image) and kept: every scene shares
// it. image waits for it; null when it could not be painted. Any thread.
void prepare();
const RgbaImage* image();

}  // namespace orielux::Haze
