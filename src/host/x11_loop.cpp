// SPDX-License-Identifier: MIT
#include "host/x11_loop.h"

#include "host/x11_session.h"
#include "host/process.h"

namespace orielux {

int runX11Loop(std::vector<std::shared_ptr<SaverView>> views, FrameDriver& driver, X11Session& session,
               const RemakeViews& remakeViews) {
    // With nothing shown, how long the loop sleeps at most before it looks
    // again at what the X connection cannot tell by an event: whether the
    // monitors are back on.
    constexpr double kHiddenLookAgain = 1;
    std::vector<SaverView*> shown;
    for (;;) {
        if (session.handleEvents()) return 0;
        if (session.takeMonitorChange() && remakeViews) {
            views.clear();
            views = remakeViews();
        }
        shown.clear();
        for (const auto& view : views)
            if (view->output().visible()) shown.push_back(view.get());
        if (shown.empty()) {
            driver.nothingShown();
            session.waitForEvents(kHiddenLookAgain);
            continue;
        }
        if (const double wait = driver.untilDue(); wait > 0) {
            session.waitForEvents(wait);
            continue;
        }
        driver.drawFrame(shown);
    }
}

}  // namespace orielux
