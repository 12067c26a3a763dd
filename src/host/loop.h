#pragma once
// The main loop: every view's frame 30 times a second on the main thread,
// without busy waiting; between frames the main queue is drained, finished
// GPU work is collected and X events are handled.

#include <functional>
#include <memory>
#include <vector>

#include "gpu/device.h"
#include "host/view.h"

namespace orielux {

class X11Session;

struct LoopOptions {
    double speed = 1;  // the scene's clock runs this much faster than the wall clock
    bool showFps = false;
};

// Runs until an X event asks to end (q, Escape, a closed or destroyed
// window); returns the exit status, 0.
int runMainLoop(const std::vector<std::shared_ptr<SaverView>>& views, Device& device, X11Session& session,
                const LoopOptions& options);

// SIGTERM (what xscreensaver sends), SIGINT and SIGHUP end the process at
// once with status 0.
void installStopSignals();

// The media clock: steady seconds.
double mediaTime();

}  // namespace orielux
