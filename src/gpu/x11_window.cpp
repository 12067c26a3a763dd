// SPDX-License-Identifier: MIT
#include "gpu/x11_window.h"

#include <X11/Xlib.h>

namespace orielux {

namespace {

// A foreign window may vanish at any moment; Xlib's default handler would
// end the process on the BadWindow that follows.
int gErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++gErrors;
    return 0;
}

}  // namespace

std::optional<unsigned long> x11WindowVisual(void* xDisplay, unsigned long window) {
    auto* display = static_cast<Display*>(xDisplay);
    if (!display || window == 0) return std::nullopt;
    XSync(display, False);
    gErrors = 0;
    auto* previous = XSetErrorHandler(countError);
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!status || gErrors > 0 || !attributes.visual) return std::nullopt;
    return XVisualIDFromVisual(attributes.visual);
}

}  // namespace orielux
