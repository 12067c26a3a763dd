// SPDX-License-Identifier: MIT
#include "host/loop.h"

#include <unistd.h>
#include <csignal>
#include <ctime>

#include <algorithm>

#include "base/queue.h"
#include "host/fps_label.h"
#include "host/outputs.h"
#include "host/pacing.h"

namespace orielux {
namespace {

void stopNow(int) { _exit(0); }

double monotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

double mediaTime() { return monotonicSeconds(); }

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = stopNow;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

int runMainLoop(std::vector<std::shared_ptr<SaverView>> views, Device& device, X11Session& session,
                const LoopOptions& options, const RemakeViews& remakeViews) {
    // With nothing shown, how long the loop sleeps at most before it looks
    // again at what the X connection cannot tell by an event: whether the
    // monitors are back on.
    constexpr double kHiddenLookAgain = 1;
    std::vector<std::shared_ptr<FpsLabel>> labels;
    const auto adopt = [&] {
        labels.clear();
        for (const auto& view : views) {
            if (options.showFps) {
                auto label = std::make_shared<FpsLabel>(device.shared_from_this(), view->output().pixelScale());
                view->overlay = [label](Texture& drawable, CommandBuffer& commandBuffer) {
                    label->drawInto(drawable, commandBuffer);
                };
                labels.push_back(std::move(label));
            }
            view->quality = QualityGovernor(options.quality, options.maxFps);
            view->countProcessorTime = softwareRenderer(device.renderer());
            view->startAnimation();
        }
    };
    adopt();
    const double start = monotonicSeconds();
    FramePacer pacer(options.maxFps);
    pacer.restart(start);
    bool hidden = false;
    for (;;) {
        if (session.handleEvents()) return 0;
        if (session.takeMonitorChange() && remakeViews) {
            labels.clear();
            views.clear();
            views = remakeViews();
            adopt();
        }
        const bool shown = std::any_of(views.begin(), views.end(), [](auto& view) { return view->output().visible(); });
        if (!shown) {
            hidden = true;
            session.waitForEvents(kHiddenLookAgain);
            continue;
        }
        double wall = monotonicSeconds();
        if (hidden) {
            hidden = false;
            pacer.restart(wall);
        }
        if (wall < pacer.due()) {
            session.waitForEvents(pacer.due() - wall);
            continue;
        }
        const double now = start + (wall - start) * options.speed;
        for (const auto& view : views)
            if (view->output().visible()) view->animateOneFrame(now);
        for (std::size_t i = 0; i < labels.size(); ++i)
            labels[i]->update(wall, views[i]->framesDrawn, views[i]->gpuMilliseconds, views[i]->quality.label());
        device.poll();
        mainQueue().drain();
        double interval = pacer.interval();
        for (const auto& view : views) interval = std::max(interval, view->quality.frameInterval());
        pacer.frameDrawn(monotonicSeconds(), interval);
    }
}

}  // namespace orielux
