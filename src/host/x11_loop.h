// SPDX-License-Identifier: MIT
#pragma once
// The X11 saver's loop: it waits on the X connection for its events and
// for the next frame, and hands every shown view to the frame driver
// (host/frame_driver.h), which owns what a frame is. While no view is shown
// (its window unmapped or fully covered, or the monitors off) nothing is
// drawn and no GPU work is done: the loop sleeps on the X connection and
// draws again as soon as a view is shown, at the time of day the clock has
// reached meanwhile.

#include <functional>
#include <memory>
#include <vector>

#include "host/frame_driver.h"
#include "host/view.h"

namespace orielux {

class X11Session;

// Makes the views anew for the monitors as they are now, the ones before
// already let go of (a wallpaper following its monitors).
using RemakeViews = std::function<std::vector<std::shared_ptr<SaverView>>()>;

// Runs until an X event asks to end (see X11Session::handleEvents); returns
// the exit status, 0. With remakeViews, a change of the monitors lets the
// views go and takes the ones it makes instead.
int runX11Loop(std::vector<std::shared_ptr<SaverView>> views, FrameDriver& driver, X11Session& session,
               const RemakeViews& remakeViews = {});

}  // namespace orielux
