// SPDX-License-Identifier: MIT
#pragma once
// The haze wisps in front of the window: a 480 x 300 black mask whose
// opacity is a warped, thresholded noise. Pure; any thread.

#include <optional>

#include "base/image.h"

namespace orielux::Haze {

// 480 x 300 premultiplied RGBA; only the alpha bytes are non-zero.
std::optional<RgbaImage> image();

}  // namespace orielux::Haze
