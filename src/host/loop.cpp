#include "host/loop.h"

#include <unistd.h>
#include <csignal>
#include <ctime>

#include <chrono>

#include "base/queue.h"
#include "host/fps_label.h"
#include "host/outputs.h"

namespace orielux {
namespace {

void stopNow(int) { _exit(0); }

void sleepUntil(double seconds) {
    timespec target;
    target.tv_sec = time_t(seconds);
    target.tv_nsec = long((seconds - double(target.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {}
}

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

int runMainLoop(const std::vector<std::shared_ptr<SaverView>>& views, Device& device, X11Session& session,
                const LoopOptions& options) {
    constexpr double kFrame = 1.0 / 30;
    std::vector<std::shared_ptr<FpsLabel>> labels;
    if (options.showFps) {
        for (const auto& view : views) {
            auto label = std::make_shared<FpsLabel>(device.shared_from_this(), view->output().pixelScale());
            view->overlay = [label](Texture& drawable, CommandBuffer& commandBuffer) {
                label->drawInto(drawable, commandBuffer);
            };
            labels.push_back(std::move(label));
        }
    }
    for (const auto& view : views) view->startAnimation();
    const double start = monotonicSeconds();
    double next = start;
    for (;;) {
        if (session.handleEvents()) return 0;
        const double wall = monotonicSeconds();
        const double now = start + (wall - start) * options.speed;
        for (const auto& view : views) view->animateOneFrame(now);
        for (std::size_t i = 0; i < labels.size(); ++i)
            labels[i]->update(wall, views[i]->framesDrawn, views[i]->gpuMilliseconds);
        device.poll();
        mainQueue().drain();

        next += kFrame;
        const double clock = monotonicSeconds();
        if (next < clock - kFrame) next = clock;  // fell behind (a stall, a suspend): do not race to catch up
        sleepUntil(next);
    }
}

}  // namespace orielux
