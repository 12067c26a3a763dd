// SPDX-License-Identifier: MIT
#pragma once
// Quality that follows the renderer: the governor that picks one of the
// levels of base/frame_quality.h from the frames' GPU times. Plain arithmetic on milliseconds and seconds, with no
// clock of its own, so that the adaptation is tested without a slow renderer.
//
// Threads: any, one governor per view.

#include <array>
#include <optional>
#include <string_view>

#include "base/frame_quality.h"

namespace orielux {

class QualityGovernor {
public:
    // fixed: the level to keep (-quality full is 0, low the last), or none
    // to follow the frames' times; maxFps: the frame rate asked for
    // (-max-fps), >= 1.
    QualityGovernor(std::optional<int> fixed, int maxFps);

    // One frame's GPU time in milliseconds, as the timer queries report it.
    void frameTime(double gpuMilliseconds);

    int level() const { return level_; }
    const FrameQuality& quality() const { return kQuality[std::size_t(level_)]; }
    bool automatic() const { return automatic_; }

    // Seconds from one frame to the next: the interval of -max-fps, longer
    // when even the last level takes more than its share of it (automatic
    // quality only), so the saver never keeps the processors busy for longer
    // than that share.
    double frameInterval() const { return interval_; }

    // The level in a few letters for the frame-rate label: "full", "q1" ...
    std::string_view label() const;

    // A frame may take this share of the interval before the level steps
    // down; it steps up once frames have taken less than kHeadroom of it
    // for kUpAfter seconds (doubled each time a step up had to be taken
    // back, so the level does not flicker).
    static constexpr double kBusyShare = 0.6;
    static constexpr double kHeadroom = 0.25;
    static constexpr double kUpAfter = 2;
    // Frames averaged before a decision (the longest left out; fewer, at
    // least 3, once they have taken kWindowTime seconds), and frames ignored
    // at the start and after a change (their times may predate it).
    static constexpr int kWindow = 8;
    static constexpr double kWindowTime = 0.5;
    static constexpr int kSettle = 2;

private:
    void changeTo(int level);

    bool automatic_;
    double baseInterval_;
    double interval_;
    int level_ = 0;
    int ignore_ = kSettle;  // frames still to ignore
    double sum_ = 0;        // of the current window
    double longest_ = 0;    // its longest frame
    int count_ = 0;         // frames in the current window
    double calmFor_ = 0;    // seconds of frames with headroom in a row
    double upAfter_ = kUpAfter;
    bool steppedUp_ = false;  // the last change was a step up
};

// Whether a renderer (as Device::renderer names it) draws on the processors:
// its timer queries then leave out much of what a frame costs them.
bool softwareRenderer(std::string_view name);

// The processor seconds the process has used so far, all its threads.
double processSeconds();

// On a software renderer, the frame's cost the governor should see: the
// processor time the process used since the last frame, less the
// background's (painting, air light), shared among the cores the renderer
// runs on, in milliseconds. The first call gives 0.
class FrameProcessorTime {
public:
    double sinceLast();
    // The same from readings (seconds): for tests.
    double sinceLast(double processSeconds, double backgroundSeconds, unsigned cores);

private:
    std::optional<double> last_;
};

}  // namespace orielux
