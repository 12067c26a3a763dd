// SPDX-License-Identifier: MIT
// A saver that cannot be seen costs nothing: while its window is unmapped or
// fully covered it draws nothing and sleeps on the X connection, and it
// draws again as soon as the window is shown.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/saver_window_test.h"
#include "host/x11_session.h"

namespace orielux {
namespace {

TEST_F(SaverWindowTest, AWindowThatCannotBeSeenCostsNothingAndDrawsAgainWhenShown) {
    struct Case {
        const char* name;
        bool foreign;  // a window the test makes (-window-id); else the saver's own
        bool cover;    // covered by another window; else unmapped
    };
    constexpr Case kCases[] = {
        {"a foreign window, unmapped", true, false},
        {"its own window, covered", false, true},
    };
    // A saver that draws costs a good share of a core even in a window this
    // small; one that sleeps costs nothing measurable. What it still has to
    // finish when the window goes (a frame under way, the first design's
    // full painting in the background, slow under the sanitizers) ends by
    // itself, so the test waits for a quiet second rather than for a set time.
    constexpr double kQuietShare = 0.05;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        unsigned long window = 0;
        if (c.foreign) {
            window = x_->makeWindow(kWidth, kHeight);
            startSaver({"-window-id", windowIdText("0x%lx", window), "-speed", "4"});
        } else {
            startSaver({"-speed", "4"});
            const auto windows = waitForWindows(1);
            ASSERT_EQ(windows.size(), 1u) << saverErrors();
            window = windows[0].window;
        }
        ASSERT_TRUE(waitForNoon(window).shown()) << saverErrors();
        const double shownCpu = saverCpuShare(1);

        unsigned long cover = 0;
        if (c.cover) cover = x_->makeWindow(1280, 800, 0x808080);
        else x_->unmapWindow(window);
        double hiddenCpu = 1;
        for (const double deadline = monotonicNow() + kHangSeconds;
             hiddenCpu >= kQuietShare && monotonicNow() < deadline && saver_->running();)
            hiddenCpu = saverCpuShare(1);
        std::printf("[ measured ] %s: %.1f %% of a core shown, %.1f %% hidden\n", c.name, 100 * shownCpu,
                    100 * hiddenCpu);
        EXPECT_GE(hiddenCpu, 0);
        EXPECT_LT(hiddenCpu, kQuietShare) << "shown: " << shownCpu;

        // Shown again, the window is cleared to black by the server and only
        // the saver's drawing brings the glass back.
        if (c.cover) x_->destroyWindow(cover);
        else x_->mapWindow(window);
        const Noon noon = waitForNoon(window);
        EXPECT_TRUE(noon.shown()) << "glass " << noon.glass << ", stone " << noon.stone << "; " << saverErrors();

        saver_->signal(SIGTERM);
        auto exit = saver_->wait(kHangSeconds);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->status, 0);
        EXPECT_EQ(saverErrors(), "");
    }
}

// The session in this process: what its events tell of a window's being
// seen, step by step.
TEST_F(SaverWindowTest, TheSessionFollowsWhetherAWindowCanBeSeen) {
    std::string error;
    auto session = X11Session::open(server_->display(), error);
    ASSERT_TRUE(session) << error;
    const unsigned long window = x_->makeWindow(kWidth, kHeight);
    ASSERT_TRUE(session->watchForeignWindow(window));
    EXPECT_EQ(session->windowVisible(window), true);
    EXPECT_EQ(session->windowVisible(0x3ffffe), std::nullopt);

    unsigned long cover = 0;
    struct Step {
        const char* name;
        void (*act)(XClient&, unsigned long window, unsigned long& cover);
        bool visible;
    };
    const Step kSteps[] = {
        {"unmapped", [](XClient& x, unsigned long w, unsigned long&) { x.unmapWindow(w); }, false},
        {"mapped again", [](XClient& x, unsigned long w, unsigned long&) { x.mapWindow(w); }, true},
        {"covered whole", [](XClient& x, unsigned long, unsigned long& c) { c = x.makeWindow(kWidth + 10, kHeight); },
         false},
        {"uncovered", [](XClient& x, unsigned long, unsigned long& c) { x.destroyWindow(c); }, true},
        {"covered in part", [](XClient& x, unsigned long, unsigned long& c) { c = x.makeWindow(kWidth / 2, kHeight); },
         true},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        step.act(*x_, window, cover);
        // Until the state is reached, and a little longer when it holds
        // already, so that an event saying otherwise would be seen.
        const double deadline = monotonicNow() + kHangSeconds, settled = monotonicNow() + 0.2;
        while ((session->windowVisible(window) != step.visible || monotonicNow() < settled) &&
               monotonicNow() < deadline) {
            session->handleEvents();
            session->waitForEvents(0.05);
        }
        EXPECT_EQ(session->windowVisible(window), step.visible);
    }
}

}  // namespace
}  // namespace orielux
