// SPDX-License-Identifier: MIT
#pragma once

namespace orielux {

// What the saver's windows (X11) or surfaces (Wayland) are for.
enum class WindowRole {
    // One window of our own, titled and resizable: q or Escape ends.
    window,
    // One per monitor, undecorated, no pointer shown: q or Escape ends.
    fullscreen,
    // One per monitor above every other window, keyboard and pointer taken
    // when the display lets us, no pointer shown: any input ends (on X11 a
    // pointer moved no further than X11Session::kSaverMotionPixels does not).
    saver,
    // One per monitor below every other window, on every workspace, taking
    // no input at all (clicks go to what lies below): a living wallpaper.
    // Only a signal or the window manager's close ends it.
    background,
};

}  // namespace orielux
