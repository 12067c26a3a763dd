// SPDX-License-Identifier: MIT
// Bad input from the people and programs around the saver: the command line
// and the environment through the real binary (one clear line and status 1
// for a mistake, silence for a setting that is ignored), and a clock that
// jumps forward by hours or goes back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gpu/canvas.h"
#include "scene/scene.h"
#include "support/run_program.h"
#include "support/sanitized.h"

namespace orielux {
namespace {

namespace fs = std::filesystem;
using test::linesOf;
using test::ProgramResult;
using test::runProgram;

const std::string kBinary = ORIELUX_BINARY;

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// >>the command line through the binary

// Mistakes in the arguments: status 1, nothing on the standard output, and
// on the standard error one line that names the culprit and one that points
// to --help.
TEST(BadCommandLine, TheBinarySaysWhatIsWrongOnOneLineAndExitsWithOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case kCases[] = {
        {"unknown option", {"--no-such-option"}, "--no-such-option"},
        {"size zero", {"still", "--size", "0x0", "--out", "/tmp/x.png"}, "0x0"},
        {"size huge", {"still", "--size", "100000x100000", "--out", "/tmp/x.png"}, "100000x100000"},
        {"size not a number", {"glass", "--size", "abc", "--out", "/tmp/x.png"}, "abc"},
        {"at nan", {"still", "--at", "nan", "--size", "8x8", "--out", "/tmp/x.png"}, "nan"},
        {"seed beyond 64 bits", {"-seed", "18446744073709551616"}, "18446744073709551616"},
        {"window id beyond 32 bits", {"-window-id", "0x100000000"}, "0x100000000"},
        {"scale below 1", {"glass", "--size", "8x8", "--scale", "0.5", "--out", "/tmp/x.png"}, "--scale"},
        {"scale below 1, single dash", {"-scale", "0.25"}, "-scale: \"0.25\" is not a pixel scale from 1 to 8"},
        {"palette beyond the last", {"-palette", "4"}, "-palette: \"4\""},
        {"palette negative", {"glass", "--palette", "-1", "--size", "8x8", "--out", "/tmp/x.png"}, "--palette"},
        {"a still without --at", {"still", "--size", "8x8", "--out", "/tmp/x.png"}, "--at"},
        {"a clip without --seconds", {"record", "--size", "8x8", "--out", "/tmp/x.y4m"}, "--seconds"},
        {"a still as JPEG", {"still", "--at", "1", "--size", "8x8", "-out", "/tmp/x.jpg"}, "-out: \"/tmp/x.jpg\""},
        {"glass as JPEG", {"glass", "--size", "8x8", "--out", "/tmp/x.jpg"}, "/tmp/x.jpg"},
        {"stone as JPEG", {"stone", "--size", "8x8", "--out", "/tmp/x.jpg"}, "/tmp/x.jpg"},
        {"a clip as JPEG", {"record", "--seconds", "1", "--size", "8x8", "--out", "/tmp/x.jpg"}, "/tmp/x.jpg"},
        {"the size as typed", {"still", "--at", "1", "-size", "0x0", "--out", "/tmp/x.png"}, "-size: \"0x0\""},
        {"two roles", {"-fullscreen", "-saver"}, "-fullscreen and -saver cannot be given together"},
        {"root and background", {"-background", "--root"}, "--root and -background cannot be given together"},
        {"a window and full screen", {"-window-id", "0x200001", "-fullscreen"}, "-window-id and -fullscreen"},
        {"both display servers", {"-x11", "-wayland"}, "-wayland and -x11 cannot be given together"},
        {"the command after an option", {"-seed", "5", "still", "--at", "1"}, "the command \"still\" comes first"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{kBinary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = runProgram(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        const auto lines = linesOf(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind("orielux: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Try 'orielux --help' for the commands and options.");
    }
}

// >>the environment through the binary

// Settings that cannot be used are ignored without a word: the first
// window is the one painted without them, byte for byte.
TEST(BadEnvironment, UnusableSettingsAreIgnoredInSilence) {
    const fs::path dir = fs::temp_directory_path() / ("orielux-env-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto glass = [&](const std::string& name, const Environment& environment) {
        const std::string out = (dir / (name + ".png")).string();
        const ProgramResult r =
            runProgram({kBinary, "glass", "--size", "48x30", "-seed", "77", "--out", out}, environment);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return test::slurp(out);
    };
    const Environment unset{{"ORIELUX_PHASE", std::nullopt}, {"ORIELUX_PALETTE", std::nullopt}};
    const std::string reference = glass("reference", unset);
    ASSERT_FALSE(reference.empty());

    struct Case {
        const char* name;
        const char* variable;
        const char* value;
    };
    const Case kCases[] = {
        {"phase nan", "ORIELUX_PHASE", "nan"},
        {"phase inf", "ORIELUX_PHASE", "inf"},
        {"phase beyond a double", "ORIELUX_PHASE", "1e400"},
        {"phase with a leading space", "ORIELUX_PHASE", " 400"},
        {"phase with letters after it", "ORIELUX_PHASE", "400abc"},
        {"palette beyond 64 bits", "ORIELUX_PALETTE", "99999999999999999999"},
        {"palette not a number", "ORIELUX_PALETTE", "ember"},
    };
    int i = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Environment environment = unset;
        for (auto& [name, value] : environment)
            if (name == c.variable) value = c.value;
        EXPECT_EQ(glass("case" + std::to_string(i++), environment), reference);
    }
    // A usable phase does change the draws, so the comparison means something.
    EXPECT_NE(glass("usable", {{"ORIELUX_PHASE", "400"}, {"ORIELUX_PALETTE", std::nullopt}}), reference);
    fs::remove_all(dir);
}

// >>windows from the host

class HostWindows : public testing::Test {
protected:
    void SetUp() override {
        if (display_.display().empty()) GTEST_SKIP() << "no Xvfb (scripts/setup installs it)";
    }
    Environment withDisplay(Environment environment = {}) {
        environment.emplace_back("DISPLAY", display_.display());
        return environment;
    }
    test::VirtualDisplay display_;
};

// What xscreensaver hands over may be anything: a window id that is not one,
// or one of no window. One line, status 1, never an X error.
TEST_F(HostWindows, AForeignWindowThatIsNoneIsOneClearLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> variable;  // XSCREENSAVER_WINDOW
        const char* mentions;
    };
    const Case kCases[] = {
        {"garbage in XSCREENSAVER_WINDOW", {"-root"}, "garbage", "XSCREENSAVER_WINDOW"},
        {"a negative id in XSCREENSAVER_WINDOW", {"-root"}, "-5", "-5"},
        {"no such window in XSCREENSAVER_WINDOW", {"-root"}, "0x3ffffff", "0x3ffffff"},
        {"no such window id", {"-window-id", "0x3ffffff"}, std::nullopt, "0x3ffffff"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{kBinary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = runProgram(argv, withDisplay({{"XSCREENSAVER_WINDOW", c.variable}}), 60);
        EXPECT_EQ(r.status, 1);
        const auto lines = linesOf(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("orielux: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
    }
}

TEST(HostWindowsWithoutDisplay, NoDisplayIsOneClearLine) {
    const ProgramResult r = runProgram({kBinary, "-root"}, {{"DISPLAY", std::nullopt}}, 60);
    EXPECT_EQ(r.status, 1);
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("display"), std::string::npos) << lines[0];
}

// The host destroys the window the saver draws into while it is drawing:
// the saver ends with status 0 and nothing on its standard error, whether or
// not a design is still being painted in the background. Told to stop
// (SIGTERM, as xscreensaver does), it ends the same way.
TEST_F(HostWindows, AForeignWindowDestroyedWhileDrawingEndsTheSaverCleanly) {
    // The windows titled Orielux on the display.
    auto orieluxWindows = [&] {
        std::vector<std::string> windows;
        const ProgramResult tree = runProgram({"/usr/bin/xwininfo", "-root", "-tree"}, withDisplay(), 30);
        for (const auto& line : linesOf(tree.out)) {
            if (line.find("\"Orielux\"") == std::string::npos) continue;
            const auto start = line.find("0x");
            windows.push_back(line.substr(start, line.find(' ', start) - start));
        }
        return windows;
    };
    // The host's window: one that another saver process made for itself.
    auto hostWindow = [&](test::Program& host) {
        for (int i = 0; i < 300 && host.running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (auto windows = orieluxWindows(); windows.size() == 1) return windows[0];
        }
        return std::string();
    };
    struct Case {
        const char* name;
        double seconds;      // after the saver's start
        bool destroyWindow;  // else SIGTERM
    };
    // The saver needs about a second to reach its first frame (more under
    // the sanitizers); painting its first design at 1280 x 720 takes longer.
    const Case kCases[] = {
        {"stopped while the first design is painted", 1.5, false},
        {"window destroyed while the first design is painted", 2.0, true},
        {"window destroyed later", 6.1, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::Program host({kBinary, "-seed", "1"}, withDisplay());
        const std::string window = hostWindow(host);
        ASSERT_FALSE(window.empty()) << "the host window never appeared";
        test::Program saver({kBinary, "-window-id", window, "-seed", "2"}, withDisplay());
        std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
        ASSERT_TRUE(saver.running());
        ProgramResult r;
        if (c.destroyWindow) {
            EXPECT_EQ(host.stop().status, 0);
            r = saver.wait(60);
        } else {
            r = saver.stop(60);
            host.stop();
        }
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        // The server lets go of the host's window a moment after the host.
        for (int i = 0; i < 100 && !orieluxWindows().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// >>a clock that jumps

class ClockTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = Device::headless();
        if (!device_) GTEST_SKIP() << "no EGL display with OpenGL 3.3 core";
        queue_ = device_->makeCommandQueue();
        canvas_ = Canvas::create(device_, PixelFormat::bgra8Unorm);
        ASSERT_TRUE(canvas_);
        drawable_ = device_->makeTexture(PixelFormat::bgra8Unorm, 160, 100);
    }

    void frame(OrieluxScene& scene, double now) {
        scene.tick(now);
        auto commandBuffer = queue_->commandBuffer();
        ASSERT_TRUE(commandBuffer);
        canvas_->encode(*drawable_, scene.nextFrame(now), *commandBuffer);
        commandBuffer->commit();
        device_->poll();
    }

    // A synchronous scene starting at that cycle time.
    static SceneSettings synchronousAt(double phase) {
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = phase;
        return settings;
    }

    std::shared_ptr<Device> device_;
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<Canvas> canvas_;
    std::shared_ptr<Texture> drawable_;
};

// After a suspend of three hours no change moment is skipped: the missed
// ones follow one another, each as soon as the one before has ended, never
// with the palette just shown, and then the schedule is back at phase 405.
TEST_F(ClockTest, AfterAJumpForwardByHoursTheMissedChangesComeOneAfterAnother) {
    auto scene = OrieluxScene::create({160, 100}, 1, 31, canvas_->sharedStore(), synchronousAt(100.0));
    for (double now = 0; now <= 10; now += 0.5) frame(*scene, now);
    ASSERT_TRUE(canShow(scene->state().slots[0]));
    ASSERT_EQ(scene->state().changedDay, -1);

    // Three hours; one under the sanitizers, which check memory and threads
    // as well over 8 changes as over 23. An hour is 7.5 cycles, so the jump
    // lands at the same moment of the cycle either way.
    constexpr int kHours = test::kSanitized ? 1 : 3;
    const double jump = kHours * 3600;
    struct Seen {
        double start;  // scene time
        std::string from, to;
    };
    std::vector<Seen> changes;
    std::string shownPalette = scene->state().designs[0]->palette.name;
    std::int64_t day = scene->state().changedDay;
    double lastEnd = 10 + jump;
    // Every half second while they are caught up; every four seconds once
    // none has followed the last for two.
    for (double now = 10 + jump; now <= 10 + jump + 400;
         now += scene->state().change || now - *scene->state().origin - lastEnd < 2 ? 0.5 : 4) {
        frame(*scene, now);
        const double sceneTime = now - *scene->state().origin;
        if (scene->state().change && (changes.empty() || changes.back().start != scene->state().change->start)) {
            changes.push_back({scene->state().change->start, shownPalette,
                               scene->state().designs[std::size_t(scene->state().change->to)]->palette.name});
            // Each one starts at once after the one before (or at the jump).
            EXPECT_LE(scene->state().change->start - lastEnd, 0.5 + 1e-9) << "change " << changes.size();
        }
        if (scene->state().changedDay != day) {
            EXPECT_EQ(scene->state().changedDay, day + 1);
            day = scene->state().changedDay;
            shownPalette = scene->state().designs[std::size_t(scene->state().shown)]->palette.name;
            lastEnd = sceneTime;
        }
    }
    // The jump lands at cycle time 110 + 3600 h (10910 for three hours): the
    // moments 405, 885, ... before it (22 in three hours, 7 in one) have
    // passed, and one more passes while they are caught up, 12.5 s each.
    const std::size_t missed = kHours == 3 ? 23 : 8;
    ASSERT_EQ(changes.size(), missed);
    EXPECT_EQ(day, std::int64_t(missed) - 1);
    for (const auto& change : changes) EXPECT_NE(change.from, change.to);
    // The next one waits for its moment (11445 for three hours), still 135 s
    // ahead.
    EXPECT_FALSE(scene->state().change);
    EXPECT_FALSE(canShow(scene->state().slots[std::size_t(1 - scene->state().shown)]));
}

// A clock that goes back: the frame re-traces the shafts at once; the
// schedule waits until the clock is past its last working tick again; a
// clock that goes back before the window opened shows it closed meanwhile.
TEST_F(ClockTest, AClockThatGoesBackKeepsTheSceneDrawing) {
    auto scene = OrieluxScene::create({160, 100}, 1, 5, canvas_->sharedStore(), synchronousAt(150.0));
    for (double now = 0; now <= 20; now += 0.125) frame(*scene, now);
    ASSERT_TRUE(canShow(scene->state().slots[0]));
    const double lastTick = scene->state().lastTick;
    const int tracings = canvas_->tracings();

    // Five seconds back.
    frame(*scene, 15);
    EXPECT_EQ(scene->state().lastTick, lastTick);  // no working tick
    EXPECT_EQ(canvas_->tracings(), tracings + 1);  // but new shafts
    EXPECT_EQ(scene->state().lastTrace, 15);
    EXPECT_EQ(scene->frame(15).first.curtain, 0);
    for (double now = 15.125; now < lastTick + 0.085; now += 0.125) frame(*scene, now);
    EXPECT_EQ(scene->state().lastTick, lastTick);
    EXPECT_GT(canvas_->tracings(), tracings + 30);  // traced all along
    frame(*scene, lastTick + 0.1);
    EXPECT_EQ(scene->state().lastTick, lastTick + 0.1);  // working again

    // Two hours back, before the window opened.
    const int before = canvas_->tracings();
    frame(*scene, 21 - 7200);
    EXPECT_EQ(canvas_->tracings(), before + 1);
    EXPECT_EQ(scene->frame(21 - 7200).first.curtain, 1);
    // And forward again: where it was, open, working.
    frame(*scene, lastTick + 1);
    EXPECT_EQ(scene->state().lastTick, lastTick + 1);
    EXPECT_EQ(scene->frame(lastTick + 1).first.curtain, 0);
}

}  // namespace
}  // namespace orielux
