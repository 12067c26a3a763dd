// SPDX-License-Identifier: MIT
#include "host/quality.h"

#include <time.h>

#include <algorithm>

#include "base/queue.h"

namespace orielux {

QualityGovernor::QualityGovernor(std::optional<int> fixed, int maxFps)
    : automatic_(!fixed), baseInterval_(1.0 / double(std::max(maxFps, 1))), interval_(baseInterval_) {
    if (fixed) level_ = std::clamp(*fixed, 0, kQualityLevels - 1);
}

void QualityGovernor::changeTo(int level) {
    steppedUp_ = level < level_;
    level_ = level;
    ignore_ = kSettle;
    sum_ = 0;
    longest_ = 0;
    count_ = 0;
    calmFor_ = 0;
    interval_ = baseInterval_;
}

void QualityGovernor::frameTime(double gpuMilliseconds) {
    if (!automatic_ || !(gpuMilliseconds >= 0)) return;
    if (ignore_ > 0) {
        --ignore_;
        return;
    }
    sum_ += gpuMilliseconds;
    longest_ = std::max(longest_, gpuMilliseconds);
    count_ += 1;
    // A window ends after kWindow frames, or sooner once its frames have
    // taken kWindowTime: on a slow renderer the first steps come in seconds.
    if (count_ < kWindow && !(count_ >= 3 && sum_ >= 1000 * kWindowTime)) return;
    // The longest frame of the window is left out: a program translated on
    // its first draw makes one frame slow, not the renderer.
    const double mean = (sum_ - longest_) / (count_ - 1) / 1000;  // seconds
    const double window = count_ * interval_;
    sum_ = 0;
    longest_ = 0;
    count_ = 0;
    constexpr int kLast = kQualityLevels - 1;
    if (mean > kBusyShare * baseInterval_) {
        calmFor_ = 0;
        if (level_ < kLast) {
            // A step up that did not hold: wait twice as long next time.
            if (steppedUp_) upAfter_ = std::min(upAfter_ * 2, 64.0);
            changeTo(level_ + 1);
            steppedUp_ = false;
        } else {
            // Even the last level is too slow: fewer frames instead.
            interval_ = std::max(baseInterval_, mean / kBusyShare);
        }
        return;
    }
    steppedUp_ = false;
    if (level_ == kLast) interval_ = std::max(baseInterval_, mean / kBusyShare);
    if (mean < kHeadroom * baseInterval_) {
        calmFor_ += window;
        if (calmFor_ >= upAfter_ && level_ > 0) changeTo(level_ - 1);
    } else {
        calmFor_ = 0;
    }
}

bool softwareRenderer(std::string_view name) {
    for (std::string_view software : {"llvmpipe", "softpipe", "SWR", "swrast"})
        if (name.find(software) != std::string_view::npos) return true;
    return false;
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double FrameProcessorTime::sinceLast() {
    return sinceLast(processSeconds(), backgroundProcessorSeconds(), unsigned(coreCount()));
}

double FrameProcessorTime::sinceLast(double processSeconds, double backgroundSeconds, unsigned cores) {
    const double frames = processSeconds - backgroundSeconds;
    const std::optional<double> previous = last_;
    last_ = frames;
    if (!previous) return 0;
    return std::max(0.0, frames - *previous) * 1000 / double(std::max(cores, 1u));
}

std::string_view QualityGovernor::label() const {
    static constexpr std::string_view kLabels[kQualityLevels] = {"full", "q1", "q2", "q3", "q4", "q5"};
    return kLabels[std::size_t(level_)];
}

}  // namespace orielux
