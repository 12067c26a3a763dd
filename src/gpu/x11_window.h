// SPDX-License-Identifier: MIT
#pragma once
// The one question the device layer asks the X server: which visual a window
// has, so that its EGL surface can be made with a matching configuration.
// Kept apart so that Xlib's macros stay out of the GL code.

#include <optional>

namespace orielux {

// The visual id of the window on the display (a Display*); nullopt when the
// window does not exist. X errors are caught, never fatal.
std::optional<unsigned long> x11WindowVisual(void* xDisplay, unsigned long window);

}  // namespace orielux
