// SPDX-License-Identifier: MIT
#pragma once
// The main loop: every shown view's frame at the frame rate on the main
// thread, without busy waiting; between frames the main queue is drained,
// finished GPU work is collected and X events are handled. While no view is
// shown (its window unmapped or fully covered, or the monitors off) nothing
// is drawn and no GPU work is done: the loop sleeps on the X connection and
// draws again as soon as a view is shown, at the time of day the clock has
// reached meanwhile. Each view's quality follows its frames' GPU times; when
// even the lowest level cannot hold the frame rate, the frames come less
// often (the longest interval any view asks for).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/device.h"
#include "host/quality.h"
#include "host/view.h"

namespace orielux {

class X11Session;

struct LoopOptions {
    double speed = 1;  // the scene's clock runs this much faster than the wall clock
    bool showFps = false;
    int maxFps = 30;             // frames per second at most, >= 1
    std::optional<int> quality;  // -quality: every view's fixed level; none: automatic (host/quality.h)
};

// Makes the views anew for the monitors as they are now, the ones before
// already let go of (a wallpaper following its monitors).
using RemakeViews = std::function<std::vector<std::shared_ptr<SaverView>>()>;

// Runs until an X event asks to end (see X11Session::handleEvents); returns
// the exit status, 0. With remakeViews, a change of the monitors lets the
// views go and takes the ones it makes instead.
int runMainLoop(std::vector<std::shared_ptr<SaverView>> views, Device& device, X11Session& session,
                const LoopOptions& options, const RemakeViews& remakeViews = {});

// SIGTERM (what xscreensaver sends), SIGINT and SIGHUP end the process at
// once with status 0.
void installStopSignals();

// The media clock: steady seconds.
double mediaTime();

}  // namespace orielux
