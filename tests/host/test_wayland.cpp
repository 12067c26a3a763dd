// SPDX-License-Identifier: MIT
// The saver as a Wayland client of a real compositor, a private headless
// sway: the window draws the noon picture and ends on SIGTERM; the wallpaper
// fills every output, one added while it runs included, below a normal
// window; full screen covers every output and ends on q; the saver covers
// every output and ends on any key; an output of
// scale 2 gets a picture of twice the pixels; the compositor's end ends the
// saver with one line saying so.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/sway.h"

namespace orielux {
namespace {

using namespace testing_support;

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        sway_ = HeadlessSway::start(reason);
        if (!sway_) GTEST_SKIP() << reason;
    }

    void TearDown() override {
        saver_.reset();
        sway_.reset();
    }

    void startSaver(std::vector<std::string> args, const std::string& phase = "150",
                    const std::string& name = "stderr") {
        args.insert(args.begin(), orieluxPath());
        ChildOptions options;
        options.setEnvironment = sway_->clientEnvironment();
        options.setEnvironment.emplace_back("ORIELUX_PHASE", phase);
        options.unsetEnvironment = {"ORIELUX_AIR_ONLY", "ORIELUX_PALETTE", "DISPLAY", "GDK_SCALE"};
        options.stderrPath = directory_.file(name);
        auto child = std::make_unique<ChildProcess>(args, options);
        if (!saver_) saver_ = std::move(child);
        else others_.push_back(std::move(child));
    }

    std::string saverErrors() const { return readFile(directory_.file("stderr")); }

    // The noon picture: the middle lancet's glass lit brighter than the wall
    // at the left edge.
    static bool noon(const Capture& shot) {
        const double glass = shot.brightness(0.44, 0.3, 0.56, 0.7), stone = shot.brightness(0.0, 0.3, 0.02, 0.7);
        return glass > 40 && glass > 1.5 * stone;
    }

    // Polls the output while the saver runs until the picture satisfies
    // `shown`; the last screenshot either way.
    template <typename Shown>
    std::optional<Capture> waitFor(const std::string& output, Shown shown, double timeout = kHangSeconds) {
        const double deadline = monotonicNow() + timeout;
        std::optional<Capture> shot;
        while (monotonicNow() < deadline && saver_->running()) {
            shot = sway_->screenshot(output);
            if (shot && shown(*shot)) break;
            usleep(100000);
        }
        return shot;
    }
    std::optional<Capture> waitForNoon(const std::string& output) {
        return waitFor(output, [](const Capture& shot) { return noon(shot); });
    }

    std::unique_ptr<HeadlessSway> sway_;
    TemporaryDirectory directory_;
    std::unique_ptr<ChildProcess> saver_;
    std::vector<std::unique_ptr<ChildProcess>> others_;
};

TEST_F(WaylandTest, WindowDrawsNoonAndEndsOnSigterm) {
    startSaver({"-speed", "4"});
    auto shot = waitForNoon("HEADLESS-1");
    ASSERT_TRUE(shot && noon(*shot)) << saverErrors();
    EXPECT_EQ(shot->width, 640);
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");
}

TEST_F(WaylandTest, OutputOfScaleTwoGetsTwiceThePixels) {
    ASSERT_TRUE(sway_->command("output HEADLESS-1 scale 2"));
    startSaver({});
    auto shot = waitForNoon("HEADLESS-1");
    ASSERT_TRUE(shot && noon(*shot)) << saverErrors();
    // 640 x 400 pixels for 320 x 200 units. A buffer of the units' size
    // would be enlarged (nearest, at a whole-number scale) into uniform
    // 2 x 2 blocks; the picture's own pixels differ within many of them.
    ASSERT_EQ(shot->width, 640);
    int blocks = 0, varied = 0;
    for (int y = shot->height / 4; y + 1 < shot->height * 3 / 4; y += 2)
        for (int x = shot->width / 4; x + 1 < shot->width * 3 / 4; x += 2) {
            const auto at = [&](int dx, int dy) {
                return shot->pixels[std::size_t(y + dy) * std::size_t(shot->width) + std::size_t(x + dx)];
            };
            blocks += 1;
            varied += at(0, 0) != at(1, 0) || at(0, 0) != at(0, 1) || at(0, 0) != at(1, 1);
        }
    EXPECT_GT(double(varied) / blocks, 0.2) << varied << " of " << blocks;
}

TEST_F(WaylandTest, BackgroundFillsEveryOutputAddedOnesTooBelowANormalWindow) {
    startSaver({"-background", "-speed", "4"});
    auto first = waitForNoon("HEADLESS-1");
    ASSERT_TRUE(first && noon(*first)) << saverErrors();
    const auto added = sway_->addOutput();
    ASSERT_TRUE(added);
    auto second = waitForNoon(*added);
    ASSERT_TRUE(second && noon(*second)) << saverErrors();
    EXPECT_EQ(second->width, 480);

    // A normal window (a night one, dark) floats over the top left corner,
    // where the wall was lit.
    const auto corner = [](const Capture& shot) { return shot.brightness(0.02, 0.02, 0.3, 0.3); };
    ASSERT_GT(corner(*first), 15);
    ASSERT_TRUE(
        sway_->command("for_window [app_id=\"orielux\"] \"floating enable, resize set 240 150, move position 0 0\""));
    ASSERT_TRUE(sway_->command("focus output HEADLESS-1"));
    startSaver({}, "400", "window-stderr");
    const auto covered = [&](const Capture& shot) { return corner(shot) < 10 && noon(shot); };
    auto shot = waitFor("HEADLESS-1", covered);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(covered(*shot)) << "window corner " << corner(*shot);
    EXPECT_TRUE(saver_->running());
    // How fast it ends is the window's test; under the sanitizers, the
    // leak check at the exit of a process with two pictures takes a while.
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0) << saverErrors();
}

TEST_F(WaylandTest, SaverCoversEveryOutputAndEndsOnAKey) {
    ASSERT_TRUE(sway_->attachKeyboard()) << "no keyboard on the seat (wtype, which scripts/setup installs, is one)";
    const auto added = sway_->addOutput();
    ASSERT_TRUE(added);
    startSaver({"-saver", "-speed", "4"});
    for (const std::string output : {"HEADLESS-1", added->c_str()}) {
        SCOPED_TRACE(output);
        auto shot = waitForNoon(output);
        ASSERT_TRUE(shot && noon(*shot)) << saverErrors();
    }
    ASSERT_TRUE(sway_->pressKey());
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit) << "still running after the key";
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");
}

TEST_F(WaylandTest, FullscreenCoversEveryOutputAndEndsOnQAlone) {
    ASSERT_TRUE(sway_->attachKeyboard()) << "no keyboard on the seat (wtype, which scripts/setup installs, is one)";
    const auto added = sway_->addOutput();
    ASSERT_TRUE(added);
    startSaver({"-fullscreen", "-speed", "4"});
    for (const std::string output : {"HEADLESS-1", added->c_str()}) {
        SCOPED_TRACE(output);
        auto shot = waitForNoon(output);
        ASSERT_TRUE(shot && noon(*shot)) << saverErrors();
    }
    ASSERT_TRUE(sway_->pressKey("a"));
    EXPECT_FALSE(saver_->wait(1)) << "ended on a key other than q or Escape";
    ASSERT_TRUE(sway_->pressKey("q"));
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit) << "still running after q";
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");
}

TEST_F(WaylandTest, CompositorGoneEndsTheSaverWithOneLine) {
    startSaver({"-saver"});
    auto shot = waitForNoon("HEADLESS-1");
    ASSERT_TRUE(shot && noon(*shot)) << saverErrors();
    ASSERT_TRUE(saver_->running()) << "ended before the compositor did";
    sway_->kill();
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit) << "still running after the compositor ended";
    EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "orielux: the Wayland compositor closed the connection\n");
}

}  // namespace
}  // namespace orielux
