// SPDX-License-Identifier: MIT
// The saver on X11 without xscreensaver, under a window manager on a screen
// of two monitors: -saver covers every monitor above other windows and ends
// on input (but not on a nudge of the pointer); -background lies below
// normal windows, takes no input and ends on SIGTERM.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/saver_window_test.h"
#include "host/x11_session.h"

namespace orielux {
namespace {

class ScreenRoleTest : public SaverWindowTest {
protected:
    static constexpr std::uint32_t kRed = 0xff0000;

    void SetUp() override {
        startServer("1280x400x24");
        if (IsSkipped()) return;
        if (!x_->setMonitors({{0, 0, 0, 640, 400}, {0, 640, 0, 640, 400}}))
            GTEST_SKIP() << "this X server cannot set RandR monitors";
        std::string reason;
        manager_ = WindowManager::start(server_->display(), reason);
        if (!manager_) GTEST_SKIP() << reason;
        const double deadline = monotonicNow() + kHangSeconds;
        while (!x_->windowManager() && monotonicNow() < deadline) usleep(50000);
        ASSERT_TRUE(x_->windowManager()) << "openbox did not start";
        if (!x_->movePointer(300, 200)) GTEST_SKIP() << "this X server has no XTest (scripts/setup installs it)";
    }

    void TearDown() override {
        SaverWindowTest::TearDown();
        manager_.reset();
    }

    // The saver's windows once they cover their monitors (the manager may
    // move and resize them after they are mapped), left to right.
    std::vector<WindowArea> waitForMonitorsCovered() {
        const auto onTheirMonitors = [](const std::vector<WindowArea>& windows) {
            if (windows.size() != 2) return false;
            for (int i = 0; i < 2; ++i) {
                const WindowArea& w = windows[std::size_t(i)];
                if (w.x != 640 * i || w.y != 0 || w.width != 640 || w.height != 400) return false;
            }
            return true;
        };
        std::vector<WindowArea> windows;
        const double deadline = monotonicNow() + kHangSeconds;
        while (!onTheirMonitors(windows) && monotonicNow() < deadline && saver_->running()) {
            windows = x_->windowsNamed("Orielux");
            std::sort(windows.begin(), windows.end(), [](auto& a, auto& b) { return a.x < b.x; });
            if (!onTheirMonitors(windows)) usleep(50000);
        }
        return onTheirMonitors(windows) ? windows : std::vector<WindowArea>{};
    }

    // A normal window of the test, red, as the manager placed it.
    WindowArea mapNormalWindow() {
        const unsigned long window = x_->makeWindow(200, 150, kRed, "Normal");
        std::vector<WindowArea> found;
        const double deadline = monotonicNow() + kHangSeconds;
        double askAgain = monotonicNow() + 1;
        while (found.empty() && monotonicNow() < deadline) {
            found = x_->windowsNamed("Normal");
            if (!found.empty()) break;
            // A manager still starting up may let a request to map go by.
            if (monotonicNow() > askAgain) {
                x_->mapWindow(window);
                askAgain = monotonicNow() + 1;
            }
            usleep(50000);
        }
        return found.empty() ? WindowArea{} : found[0];
    }

    // The share of the area's pixels on screen that are red.
    double redShare(const WindowArea& area) {
        auto screen = x_->capture(x_->rootWindow());
        if (!screen || area.width <= 0) return 0;
        int red = 0;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x)
                red += screen->pixels[std::size_t(y) * std::size_t(screen->width) + std::size_t(x)] == kRed;
        return double(red) / double(area.width * area.height);
    }

    std::unique_ptr<WindowManager> manager_;
};

// Without a window manager: the wallpaper's input region is empty, so the
// pointer over it is over the root window as far as input goes.
TEST_F(SaverWindowTest, BackgroundTakesNoPointerInput) {
    startSaver({"-background"});
    const auto windows = waitForWindows(1);
    ASSERT_EQ(windows.size(), 1u) << saverErrors();
    if (!x_->movePointer(windows[0].width / 2, windows[0].height / 2))
        GTEST_SKIP() << "this X server has no XTest (scripts/setup installs it)";
    EXPECT_EQ(x_->windowTakingPointer(), 0ul);
    // A window of the test at the same place does take it.
    const unsigned long normal = x_->makeWindow(kWidth, kHeight);
    x_->movePointer(kWidth / 2, kHeight / 2);
    EXPECT_EQ(x_->windowTakingPointer(), normal);
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
}

TEST_F(ScreenRoleTest, SaverCoversEveryMonitorAndEndsOnInputButNotOnANudge) {
    struct Case {
        const char* name;
        bool (*input)(XClient&);
        bool ends;
    };
    const Case kCases[] = {
        {"a key press", [](XClient& x) { return x.pressKey(); }, true},
        {"a button press", [](XClient& x) { return x.pressButton(); }, true},
        {"the pointer moved 40 pixels", [](XClient& x) { return x.movePointer(340, 200); }, true},
        {"the pointer nudged 2 pixels", [](XClient& x) { return x.movePointer(302, 202); }, false},
    };
    const WindowArea normal = mapNormalWindow();
    ASSERT_GT(normal.width, 0) << "the normal window was not mapped";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(x_->movePointer(300, 200));
        startSaver({"-saver", "-speed", "4"});
        ASSERT_EQ(waitForMonitorsCovered().size(), 2u) << saverErrors();
        // Above the normal window, and holding the keyboard.
        double deadline = monotonicNow() + kHangSeconds;
        while ((redShare(normal) > 0 || !x_->keyboardGrabbedElsewhere()) && monotonicNow() < deadline) usleep(50000);
        EXPECT_EQ(redShare(normal), 0);
        EXPECT_TRUE(x_->keyboardGrabbedElsewhere());
        for (const auto& states = x_->atomNames(x_->windowsNamed("Orielux").at(0).window, "_NET_WM_STATE");
             const char* state : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"})
            EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;

        ASSERT_TRUE(c.input(*x_));
        auto exit = saver_->wait(c.ends ? kHangSeconds : 1);
        if (c.ends) {
            ASSERT_TRUE(exit) << "still running after the input";
            EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
            EXPECT_EQ(exit->status, 0);
        } else {
            EXPECT_FALSE(exit) << "ended on a nudge";
            saver_->signal(SIGTERM);
            ASSERT_TRUE(saver_->wait(kHangSeconds));
        }
        EXPECT_EQ(saverErrors(), "");
    }
}

TEST_F(ScreenRoleTest, BackgroundLiesBelowNormalWindowsTakesNoInputAndEndsOnSigterm) {
    startSaver({"-background", "-speed", "4"});
    const auto windows = waitForMonitorsCovered();
    ASSERT_EQ(windows.size(), 2u) << saverErrors();
    for (const WindowArea& window : windows) {
        const auto types = x_->atomNames(window.window, "_NET_WM_WINDOW_TYPE");
        EXPECT_EQ(types, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DESKTOP"});
    }
    // Drawing: both monitors show the picture.
    const auto centres = [&] {
        std::array<double, 2> brightness{};
        if (auto root = x_->capture(x_->rootWindow()))
            for (int i = 0; i < 2; ++i)
                brightness[std::size_t(i)] = root->brightness(0.25 + 0.5 * i - 0.05, 0.45, 0.25 + 0.5 * i + 0.05, 0.55);
        return brightness;
    };
    std::array<double, 2> shown{};
    double deadline = monotonicNow() + kHangSeconds;
    while ((shown[0] < 20 || shown[1] < 20) && monotonicNow() < deadline && saver_->running()) {
        shown = centres();
        if (shown[0] < 20 || shown[1] < 20) usleep(100000);
    }
    ASSERT_GT(std::min(shown[0], shown[1]), 20) << saverErrors();

    // A window mapped afterwards is on top, frame after frame.
    const WindowArea normal = mapNormalWindow();
    ASSERT_GT(normal.width, 0) << "the normal window was not mapped";
    deadline = monotonicNow() + kHangSeconds;
    while (redShare(normal) < 1 && monotonicNow() < deadline) usleep(50000);
    for (int look = 0; look < 5; ++look) {
        EXPECT_EQ(redShare(normal), 1) << "look " << look;
        usleep(100000);
    }

    // Input does not end it.
    EXPECT_TRUE(x_->movePointer(900, 300));
    EXPECT_TRUE(x_->pressKey());
    EXPECT_TRUE(x_->pressButton());
    EXPECT_FALSE(saver_->wait(1)) << "ended on input";

    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit) << "still running after SIGTERM";
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");
}

// Under a window manager the wallpaper still leaves the desktop's clicks to
// it: the wheel over the wallpaper changes the workspace as it does over a
// bare desktop (openbox's own binding), and the wallpaper stays on show on
// the new workspace.
TEST_F(ScreenRoleTest, BackgroundLeavesTheDesktopsClicksToTheWindowManager) {
    startSaver({"-background", "-speed", "4"});
    const auto windows = waitForMonitorsCovered();
    ASSERT_EQ(windows.size(), 2u) << saverErrors();
    const unsigned long root = x_->rootWindow();
    ASSERT_GE(x_->cardinal(root, "_NET_NUMBER_OF_DESKTOPS").value_or(0), 2) << "openbox keeps several workspaces";
    ASSERT_EQ(x_->cardinal(root, "_NET_CURRENT_DESKTOP"), 0);

    ASSERT_TRUE(x_->movePointer(900, 300));  // over the second monitor's wallpaper
    EXPECT_EQ(x_->windowTakingPointer(), 0ul) << "the pointer is over a window, not the desktop";
    ASSERT_TRUE(x_->pressButton(5));
    for (const double deadline = monotonicNow() + kHangSeconds;
         x_->cardinal(root, "_NET_CURRENT_DESKTOP") != 1 && monotonicNow() < deadline;)
        usleep(50000);
    EXPECT_EQ(x_->cardinal(root, "_NET_CURRENT_DESKTOP"), 1) << "the wheel did not reach the window manager";
    EXPECT_EQ(x_->windowsNamed("Orielux").size(), 2u);
    EXPECT_TRUE(saver_->running());
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");
}

// The wallpaper follows the monitors as they change while it runs: a
// window on each, and the picture on each, one monitor more or fewer.
TEST_F(ScreenRoleTest, BackgroundFollowsTheMonitorsAsTheyChange) {
    startSaver({"-background", "-speed", "4"});
    ASSERT_EQ(waitForMonitorsCovered().size(), 2u) << saverErrors();
    struct Step {
        const char* name;
        std::vector<WindowArea> monitors;
    };
    const Step kSteps[] = {
        {"three monitors", {{0, 0, 0, 400, 400}, {0, 400, 0, 480, 400}, {0, 880, 0, 400, 400}}},
        {"one monitor", {{0, 0, 0, 1280, 400}}},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(x_->setMonitors(step.monitors));
        const auto onTheirMonitors = [&](std::vector<WindowArea> windows) {
            if (windows.size() != step.monitors.size()) return false;
            std::sort(windows.begin(), windows.end(), [](auto& a, auto& b) { return a.x < b.x; });
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const WindowArea &w = windows[i], &m = step.monitors[i];
                if (w.x != m.x || w.y != m.y || w.width != m.width || w.height != m.height) return false;
            }
            return true;
        };
        std::vector<WindowArea> windows;
        for (const double deadline = monotonicNow() + kHangSeconds;
             !onTheirMonitors(windows) && monotonicNow() < deadline && saver_->running();) {
            windows = x_->windowsNamed("Orielux");
            if (!onTheirMonitors(windows)) usleep(50000);
        }
        ASSERT_TRUE(onTheirMonitors(windows)) << windows.size() << " windows; " << saverErrors();
        // Each monitor's middle shows the picture, whatever is on top there.
        for (const WindowArea& m : step.monitors) {
            double shown = 0;
            for (const double deadline = monotonicNow() + kHangSeconds;
                 shown <= 20 && monotonicNow() < deadline && saver_->running();) {
                if (auto root = x_->capture(x_->rootWindow()))
                    shown = root->brightness((m.x + 0.4 * m.width) / 1280, 0.4, (m.x + 0.6 * m.width) / 1280, 0.6);
                if (shown <= 20) usleep(100000);
            }
            EXPECT_GT(shown, 20) << "the monitor at " << m.x;
        }
    }
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");
}

}  // namespace
}  // namespace orielux
