// SPDX-License-Identifier: MIT
// The main loop's schedule: frames due at the frame rate, on a clock the
// test drives.

#include <gtest/gtest.h>

#include <algorithm>

#include "host/pacing.h"

namespace orielux {
namespace {

TEST(FramePacing, FramesFallDueAtTheRateAndTheRateHoldsOnAverage) {
    struct Case {
        int maxFps;
        double drawSeconds;  // how long each frame takes to draw
    };
    constexpr Case kCases[] = {{1, 0.2}, {24, 0.01}, {30, 0}, {30, 0.03}, {60, 0.005}, {240, 0.001}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.maxFps << " fps, frames of " << c.drawSeconds << " s");
        FramePacer pacer(c.maxFps);
        EXPECT_DOUBLE_EQ(pacer.interval(), 1.0 / c.maxFps);
        const double start = 1000;
        pacer.restart(start);
        EXPECT_EQ(pacer.due(), start);
        // The loop: wait until due, draw, note the frame.
        double now = start;
        for (int frame = 1; frame <= 100; ++frame) {
            now = std::max(now, pacer.due());
            now += c.drawSeconds;
            pacer.frameDrawn(now);
            EXPECT_NEAR(pacer.due(), start + frame / double(c.maxFps), 1e-9) << "frame " << frame;
        }
    }
}

TEST(FramePacing, AfterAStallTheNextFrameIsDueAtOnceAndTheRateResumes) {
    struct Case {
        const char* name;
        double drawnAfter;  // seconds after the frame's due time that it was done
        double nextDue;     // seconds after the frame's due time
    };
    constexpr double kInterval = 0.1;  // 10 fps
    const Case kCases[] = {
        {"on time", 0.02, kInterval},
        {"one interval late: keeps the schedule", 0.15, kInterval},
        {"just under two intervals late", 0.199, kInterval},
        {"a long stall: due at once", 5, 5},
        {"a suspend: due at once", 3600, 3600},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer(10);
        pacer.restart(50);
        pacer.frameDrawn(50 + c.drawnAfter);
        EXPECT_NEAR(pacer.due() - 50, c.nextDue, 1e-9);
        const double resumed = pacer.due();
        pacer.frameDrawn(resumed + 0.01);
        EXPECT_NEAR(pacer.due() - resumed, kInterval, 1e-9);
    }
}

TEST(FramePacing, ARestartMakesAFrameDueAtOnce) {
    FramePacer pacer(30);
    pacer.restart(10);
    pacer.frameDrawn(10.01);
    pacer.restart(600);  // shown again after a long while hidden
    EXPECT_EQ(pacer.due(), 600);
    pacer.frameDrawn(600.01);
    EXPECT_NEAR(pacer.due(), 600 + 1.0 / 30, 1e-9);
}

}  // namespace
}  // namespace orielux
