// SPDX-License-Identifier: MIT
// The live saver under a private X server: into a window the test makes
// (-window-id, -root with XSCREENSAVER_WINDOW), full screen on two monitors
// (alone and under a window manager, one that leaves a map request
// unanswered included), what its windows say of themselves,
// and how it ends (SIGTERM, the window destroyed, the server gone) or
// refuses to start.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/saver_window_test.h"
#include "host/x11_session.h"
#include "support/sanitized.h"

namespace orielux {
namespace {

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST_F(SaverWindowTest, AForeignWindowShowsTheGlassAtNoonWithItsFrameRateAndSigtermEndsIt) {
    const unsigned long window = x_->makeWindow(kWidth, kHeight);
    startSaver({"-window-id", windowIdText("0x%lx", window), "-seed", "7", "-speed", "4", "-fps"});
    const Noon noon = waitForNoon(window);
    EXPECT_TRUE(noon.shown()) << "glass " << noon.glass << ", stone " << noon.stone << "; " << saverErrors();

    // The frame-rate label's box (opaque black) in the bottom-left corner,
    // 8 pixels from both edges, once the first second has been counted.
    const auto boxCornerIsBlack = [&] {
        auto shot = x_->capture(window);
        if (!shot) return false;
        for (int y = kHeight - 11; y < kHeight - 8; ++y)
            for (int x = 8; x < 11; ++x)
                if (shot->pixels[std::size_t(y) * kWidth + std::size_t(x)] != 0) return false;
        return true;
    };
    const double deadline = monotonicNow() + kHangSeconds;
    while (!boxCornerIsBlack() && monotonicNow() < deadline && saver_->running()) usleep(100000);
    EXPECT_TRUE(boxCornerIsBlack());
    ASSERT_TRUE(saver_->running()) << saverErrors();

    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit) << "still running after SIGTERM";
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");  // the running saver prints nothing
}

// A window manager that starts as the saver does may take its window's
// request to be mapped and never answer it: the saver asks again, and
// shows the picture once the manager answers.
TEST_F(SaverWindowTest, AMapRequestAWindowManagerLeftUnansweredIsMadeAgain) {
    ASSERT_TRUE(x_->redirectMapRequests());
    startSaver({"-fullscreen", "-speed", "4"});
    std::vector<unsigned long> asked;
    const double deadline = monotonicNow() + kHangSeconds;
    while (asked.size() < 2 && monotonicNow() < deadline && saver_->running()) {
        for (unsigned long window : x_->mapRequests()) asked.push_back(window);
        if (asked.size() < 2) usleep(50000);
    }
    ASSERT_GE(asked.size(), 2u) << "asked once and never again; " << saverErrors();
    EXPECT_EQ(asked[1], asked[0]);
    x_->mapWindow(asked[1]);
    const Noon noon = waitForNoon(asked[1]);
    EXPECT_TRUE(noon.shown()) << "glass " << noon.glass << ", stone " << noon.stone << "; " << saverErrors();
    saver_->signal(SIGTERM);
    ASSERT_TRUE(saver_->wait(kHangSeconds));
}

TEST_F(SaverWindowTest, RootDrawsIntoXscreensaverWindowAndEndsWhenItIsDestroyed) {
    struct Case {
        const char* name;
        const char* format;
    };
    constexpr Case kCases[] = {{"decimal", "%lu"}, {"hexadecimal", "0x%lx"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const unsigned long window = x_->makeWindow(kWidth, kHeight);
        startSaver({"-root", "-seed", "7", "-speed", "4"}, {{"XSCREENSAVER_WINDOW", windowIdText(c.format, window)}});
        const Noon noon = waitForNoon(window);
        EXPECT_TRUE(noon.shown()) << "glass " << noon.glass << ", stone " << noon.stone << "; " << saverErrors();
        auto root = x_->capture(x_->rootWindow());
        ASSERT_TRUE(root);
        EXPECT_EQ(root->brightness(0.5, 0.5, 1, 1), 0);  // nothing beside the window

        x_->destroyWindow(window);
        auto exit = saver_->wait(kHangSeconds);
        ASSERT_TRUE(exit) << "still running after its window was destroyed";
        EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
        EXPECT_EQ(exit->status, 0);
        EXPECT_EQ(saverErrors(), "");
    }
}

// A depth-32 window, as xscreensaver hands out without its GL visual
// finder: OpenGL has no configuration for its visual here, so the saver
// draws into a child window of its own that covers it and follows its size.
TEST_F(SaverWindowTest, AWindowOfDepth32IsDrawnIntoThroughAChildOfItsOwn) {
    struct Case {
        const char* name;
        bool root;  // -root with XSCREENSAVER_WINDOW; else -window-id
    };
    constexpr Case kCases[] = {{"-window-id", false}, {"-root and XSCREENSAVER_WINDOW", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto window = x_->makeWindowOfDepth32(kWidth, kHeight);
        if (!window) GTEST_SKIP() << "this X server has no depth-32 visual";
        const std::string id = windowIdText("0x%lx", *window);
        if (c.root) startSaver({"-root", "-speed", "4"}, {{"XSCREENSAVER_WINDOW", id}});
        else startSaver({"-window-id", id, "-speed", "4"});
        std::vector<unsigned long> children;
        for (const double deadline = monotonicNow() + kHangSeconds;
             children.empty() && monotonicNow() < deadline && saver_->running();)
            if (children = x_->children(*window); children.empty()) usleep(50000);
        ASSERT_EQ(children.size(), 1u) << saverErrors();
        const Noon noon = waitForNoon(children[0]);
        EXPECT_TRUE(noon.shown()) << "glass " << noon.glass << ", stone " << noon.stone << "; " << saverErrors();
        // The child follows the window's size.
        x_->resizeWindow(*window, 2 * kWidth, kHeight);
        std::optional<Capture> shot;
        for (const double deadline = monotonicNow() + kHangSeconds;
             (!shot || shot->width != 2 * kWidth) && monotonicNow() < deadline;) {
            shot = x_->capture(children[0]);
            if (!shot || shot->width != 2 * kWidth) usleep(50000);
        }
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->width, 2 * kWidth);
        EXPECT_EQ(shot->height, kHeight);

        saver_->signal(SIGTERM);
        auto exit = saver_->wait(kHangSeconds);
        ASSERT_TRUE(exit);
        EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
        EXPECT_EQ(exit->status, 0);
        EXPECT_EQ(saverErrors(), "");
        x_->destroyWindow(*window);
    }
}

// xscreensaver itself, without its GL package, runs the line the README
// gives ("GL: orielux -root"): it hands the saver a depth-32 window, and the
// saver shows the glass there, started once (not the black screen of a saver
// that exits and is restarted again and again). xscreensaver runs no saver as
// root, so under root it runs as nobody, with the saver copied where nobody
// may run it; and at the priority of the test's other programs (xscreensaver
// lowers its savers' by 10), so that a busy machine only slows it down.
TEST_F(SaverWindowTest, XscreensaverItselfShowsTheGlassWithoutItsGlPackage) {
    if (!fileExists("/usr/bin/xscreensaver") || !fileExists("/usr/bin/xscreensaver-command"))
        GTEST_SKIP() << "xscreensaver is not installed";
    // The sanitizers' options name files in the build tree, which the saver
    // run as nobody cannot read; the Release run covers this.
    if (test::kSanitized) GTEST_SKIP() << "not under the sanitizers";
    const bool root = geteuid() == 0;
    if (root && !fileExists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is missing to run xscreensaver as nobody";
    constexpr uid_t kNobody = 65534;
    std::vector<std::string> asUser;
    if (root) asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

    const std::string home = directory_.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const std::string program = home + "/orielux";
    ASSERT_EQ(runToEnd({"/bin/cp", orieluxPath(), program}, kHangSeconds).exit.status, 0);
    const std::string hack = home + "/orielux-hack";
    writeFile(hack, "#!/bin/sh\necho \"$XSCREENSAVER_WINDOW\" >> " + home + "/starts\nORIELUX_PHASE=150 exec " +
                        program + " \"$@\" -speed 4 2>> " + home + "/stderr\n");
    ASSERT_EQ(chmod(hack.c_str(), 0755), 0);
    writeFile(home + "/.xscreensaver",
              "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nfade: False\nunfade: False\n"
              "splash: False\nnice: 0\nprograms: GL: " +
                  hack + " -root \\n\n");
    if (root) {
        ASSERT_EQ(chmod(directory_.path().c_str(), 0711), 0);  // nobody passes through to its home
        for (const char* name : {"", "/orielux", "/orielux-hack", "/.xscreensaver"})
            ASSERT_EQ(chown((home + name).c_str(), kNobody, kNobody), 0) << name;
    }

    const std::vector<std::pair<std::string, std::string>> environment = {{"HOME", home},
                                                                          {"DISPLAY", server_->display()}};
    auto command = asUser;
    command.push_back("/usr/bin/xscreensaver");
    command.push_back("-no-splash");
    command.push_back("-verbose");
    ChildOptions options;
    options.setEnvironment = environment;
    options.unsetEnvironment = {"XSCREENSAVER_WINDOW", "WAYLAND_DISPLAY"};
    options.stderrPath = directory_.file("daemon");
    ChildProcess daemon(command, options);
    auto tell = [&](const char* what) {
        auto args = asUser;
        args.push_back("/usr/bin/xscreensaver-command");
        args.push_back(what);
        return runToEnd(args, kHangSeconds, environment);
    };

    // Blank until xscreensaver has started the saver (the daemon may not
    // listen yet at first).
    std::string starts;
    for (const double deadline = monotonicNow() + kHangSeconds;
         starts.empty() && monotonicNow() < deadline && daemon.running();) {
        tell("-activate");
        for (int i = 0; i < 10 && (starts = readFile(home + "/starts")).empty(); ++i) usleep(100000);
    }
    ASSERT_FALSE(starts.empty()) << readFile(directory_.file("daemon"));
    const unsigned long window = std::stoul(starts, nullptr, 16);

    Noon noon;
    for (const double deadline = monotonicNow() + kHangSeconds; !noon.shown() && monotonicNow() < deadline;) {
        const auto children = x_->children(window);
        if (!children.empty())
            if (auto shot = x_->capture(children.back())) noon = noonOf(*shot);
        if (!noon.shown()) usleep(100000);
    }
    EXPECT_TRUE(noon.shown()) << "glass " << noon.glass << ", stone " << noon.stone << "; "
                              << readFile(home + "/stderr");
    EXPECT_EQ(readFile(home + "/starts"), starts) << "started again";
    EXPECT_EQ(readFile(home + "/stderr"), "");

    tell("-exit");
    EXPECT_TRUE(daemon.wait(kHangSeconds));
}

TEST_F(SaverWindowTest, WhatItCannotDrawIntoIsOneLineAndStatusOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* says;  // part of the line
    };
    const Case kCases[] = {
        {"a window id naming no window", {"-window-id", "0x3ffffe"}, {}, "no window 0x3ffffe"},
        {"a display that is not there", {"-window-id", "0x3ffffe"}, {{"DISPLAY", ":4093"}}, "\":4093\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto environment = c.environment;
        std::vector<std::string> args{orieluxPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::none_of(environment.begin(), environment.end(), [](auto& e) { return e.first == "DISPLAY"; }))
            environment.emplace_back("DISPLAY", server_->display());
        const RunResult result = runToEnd(args, kHangSeconds, environment);
        ASSERT_FALSE(result.timedOut);
        EXPECT_TRUE(result.exit.exited) << "signal " << result.exit.signal;
        EXPECT_EQ(result.exit.status, 1);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("orielux: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// A WAYLAND_DISPLAY left from another session names a compositor that is
// gone: the saver draws on X11 when DISPLAY works, unless -wayland asks for
// Wayland alone; with neither display it names both variables.
TEST_F(SaverWindowTest, AGoneWaylandDisplayFallsBackToX11UnlessWaylandIsAsked) {
    const std::pair<std::string, std::string> goneWayland{"WAYLAND_DISPLAY", "wayland-gone"};
    const std::pair<std::string, std::string> runtime{"XDG_RUNTIME_DIR", directory_.path()};
    startSaver({"-speed", "4"}, {goneWayland, runtime});
    ASSERT_EQ(waitForWindows(1).size(), 1u) << saverErrors();
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(saverErrors(), "");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> unset;
        std::vector<std::string> says;  // parts of the one line
    };
    const Case kCases[] = {
        {"-wayland asks for Wayland alone", {"-wayland"}, {goneWayland, runtime}, {}, {"wayland-gone"}},
        {"neither display works",
         {},
         {goneWayland, runtime, {"DISPLAY", ":4093"}},
         {},
         {"WAYLAND_DISPLAY", "DISPLAY", ":4093"}},
        {"a gone Wayland display and no DISPLAY",
         {},
         {goneWayland, runtime},
         {"DISPLAY"},
         {"WAYLAND_DISPLAY", "DISPLAY"}},
        {"no display at all", {}, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, {"WAYLAND_DISPLAY", "DISPLAY"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{orieluxPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildOptions options;
        options.setEnvironment = c.environment;
        if (std::none_of(c.environment.begin(), c.environment.end(), [](auto& e) { return e.first == "DISPLAY"; }) &&
            std::find(c.unset.begin(), c.unset.end(), "DISPLAY") == c.unset.end())
            options.setEnvironment.emplace_back("DISPLAY", server_->display());
        options.unsetEnvironment = c.unset;
        options.stderrPath = directory_.file("refused");
        ChildProcess saver(args, options);
        auto end = saver.wait(kHangSeconds);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 1);
        const std::string err = readFile(directory_.file("refused"));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        for (const std::string& part : c.says) EXPECT_NE(err.find(part), std::string::npos) << part << ": " << err;
    }
}

// The session in this process: it keeps a watched window's size from its
// events, and tells the loop to end when the window goes.
TEST_F(SaverWindowTest, TheSessionFollowsAForeignWindowsSizeAndItsDestruction) {
    std::string error;
    auto session = X11Session::open(server_->display(), error);
    ASSERT_TRUE(session) << error;
    const unsigned long window = x_->makeWindow(kWidth, kHeight);
    EXPECT_FALSE(session->watchForeignWindow(0x3ffffe));
    ASSERT_TRUE(session->watchForeignWindow(window));
    EXPECT_FALSE(session->windowSize(0x3ffffe));
    EXPECT_EQ(session->windowSize(window), (X11Session::PixelSize{kWidth, kHeight}));

    x_->resizeWindow(window, 400, 250);
    const double deadline = monotonicNow() + kHangSeconds;
    bool ended = false;
    while (session->windowSize(window) != X11Session::PixelSize{400, 250} && monotonicNow() < deadline)
        ended = session->handleEvents() || ended;
    EXPECT_EQ(session->windowSize(window), (X11Session::PixelSize{400, 250}));
    EXPECT_FALSE(ended);

    x_->destroyWindow(window);
    while (!ended && monotonicNow() < deadline) ended = session->handleEvents();
    EXPECT_TRUE(ended);
}

TEST_F(SaverWindowTest, EveryWindowItMakesNamesItsProgramClassAndProcess) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::size_t windows;
    };
    const Case kCases[] = {
        {"a window of its own", {}, 1},
        {"full screen", {"-fullscreen"}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        startSaver(c.args);
        std::vector<WindowArea> windows;
        const double deadline = monotonicNow() + kHangSeconds;
        while (windows.size() < c.windows && monotonicNow() < deadline && saver_->running()) {
            windows = x_->windowsNamed("Orielux");
            if (windows.size() < c.windows) usleep(50000);
        }
        ASSERT_EQ(windows.size(), c.windows) << saverErrors();
        for (const WindowArea& window : windows) {
            const XClient::Identity identity = x_->identity(window.window);
            EXPECT_EQ(identity.name, "Orielux");
            EXPECT_EQ(identity.instance, "orielux");
            EXPECT_EQ(identity.className, "Orielux");
            EXPECT_EQ(identity.pid, std::optional<long>(saver_->pid()));
            EXPECT_NE(identity.clientMachine, "");  // what the pid is a process of
        }
        saver_->signal(SIGTERM);
        ASSERT_TRUE(saver_->wait(kHangSeconds));
    }
}

// When the server goes (the user logs out, the server crashes) the saver has
// nothing left to draw on: it ends with status 0 and one line saying why,
// rather than failing to present frame after frame.
TEST_F(SaverWindowTest, EndsWithStatusZeroWhenTheServerGoes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool foreign;  // into a window the test makes
    };
    const Case kCases[] = {
        {"full screen", {"-fullscreen", "-speed", "4"}, false},
        {"xscreensaver's window", {"-speed", "4"}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!server_) startServer("1280x800x24");
        auto args = c.args;
        unsigned long window = 0;
        if (c.foreign) {
            window = x_->makeWindow(kWidth, kHeight);
            args.insert(args.end(), {"-window-id", windowIdText("0x%lx", window)});
        }
        startSaver(args);
        if (!c.foreign) {
            const double deadline = monotonicNow() + kHangSeconds;
            std::vector<WindowArea> windows;
            while (windows.empty() && monotonicNow() < deadline && saver_->running()) {
                windows = x_->windowsNamed("Orielux");
                if (windows.empty()) usleep(50000);
            }
            ASSERT_FALSE(windows.empty()) << saverErrors();
            window = windows[0].window;
        }
        // Presenting frames, the picture shown.
        const Noon noon = waitForNoon(window);
        ASSERT_TRUE(noon.shown()) << "glass " << noon.glass << ", stone " << noon.stone << "; " << saverErrors();

        x_.reset();  // our own connection would end this process with the server
        server_.reset();
        auto exit = saver_->wait(kHangSeconds);
        ASSERT_TRUE(exit) << "still running after the server went";
        EXPECT_TRUE(exit->exited) << "signal " << exit->signal;
        EXPECT_EQ(exit->status, 0);
        // A window the test made goes with the test's connection, just
        // before the server: the saver may end on either, saying so only
        // for the server.
        const std::string said = saverErrors();
        const std::string serverGone = "orielux: the X server closed the connection\n";
        if (c.foreign) EXPECT_TRUE(said == serverGone || said.empty()) << said;
        else EXPECT_EQ(said, serverGone);
    }
}

// The X connection in this process: a window output alone waits for the vertical
// blank; several do not (the loop paces them), and the last one left waits
// again.
TEST_F(SaverWindowTest, TheSwapIntervalFollowsTheNumberOfWindowOutputs) {
    std::string error;
    auto x11 = X11Session::open(server_->display(), error);
    ASSERT_TRUE(x11) << error;
    auto device = Device::forX11(x11->display());
    if (!device) GTEST_SKIP() << "no OpenGL 3.3 through EGL on X11 in this process (or a device of another kind)";
    const auto first = x11->createWindow(64, 64), second = x11->createWindow(64, 64);
    ASSERT_TRUE(first && second);

    auto one = x11->output(*first, 1, *device);
    ASSERT_TRUE(one);
    EXPECT_EQ(x11->swapInterval(*first), 1);
    EXPECT_EQ(x11->swapInterval(*second), std::nullopt);
    EXPECT_FALSE(x11->output(*first, 1, *device));  // one output per window

    auto two = x11->output(*second, 1, *device);
    ASSERT_TRUE(two);
    EXPECT_EQ(x11->swapInterval(*first), 0);
    EXPECT_EQ(x11->swapInterval(*second), 0);

    two.reset();
    EXPECT_EQ(x11->swapInterval(*first), 1);
    EXPECT_EQ(x11->swapInterval(*second), std::nullopt);
    one.reset();
}

class FullscreenTest : public SaverWindowTest {
protected:
    void SetUp() override { startServer("1280x400x24"); }
};

TEST_F(FullscreenTest, OneWindowPerMonitorAndMonitorsOfOneSizeShareThePicture) {
    if (!x_->setMonitors({{0, 0, 0, 640, 400}, {0, 640, 0, 640, 400}}))
        GTEST_SKIP() << "this X server cannot set RandR monitors";
    // No seed: two pictures would each draw a seed of their own and differ.
    startSaver({"-fullscreen", "-speed", "4"});
    std::vector<WindowArea> windows;
    const double deadline = monotonicNow() + kHangSeconds;
    while (windows.size() < 2 && monotonicNow() < deadline && saver_->running()) {
        windows = x_->windowsNamed("Orielux");
        usleep(100000);
    }
    ASSERT_EQ(windows.size(), 2u) << saverErrors();
    std::sort(windows.begin(), windows.end(), [](auto& a, auto& b) { return a.x < b.x; });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(windows[i].x, 640 * i);
        EXPECT_EQ(windows[i].y, 0);
        EXPECT_EQ(windows[i].width, 640);
        EXPECT_EQ(windows[i].height, 400);
    }
    // Both show the same frame: the one picture rendered once and copied to
    // both. A read can fall between the two windows' presentations, so look
    // again until the halves match.
    bool same = false;
    double brightness = 0;
    while (!same && monotonicNow() < deadline && saver_->running()) {
        auto left = x_->capture(windows[0].window), right = x_->capture(windows[1].window);
        if (left && right) {
            brightness = left->brightness();
            same = brightness > 20 && *left == *right;
        }
        if (!same) usleep(50000);
    }
    EXPECT_TRUE(same) << "brightness " << brightness << "; " << saverErrors();
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
}

// Under a window manager, which places new windows as it likes: each
// window still covers its own monitor, and both show the picture.
TEST_F(FullscreenTest, UnderAWindowManagerEachMonitorShowsThePicture) {
    if (!x_->setMonitors({{0, 0, 0, 640, 400}, {0, 640, 0, 640, 400}}))
        GTEST_SKIP() << "this X server cannot set RandR monitors";
    std::string reason;
    auto manager = WindowManager::start(server_->display(), reason);
    if (!manager) GTEST_SKIP() << reason;
    double deadline = monotonicNow() + kHangSeconds;
    while (!x_->windowManager() && monotonicNow() < deadline) usleep(50000);
    ASSERT_TRUE(x_->windowManager()) << "openbox did not start";

    startSaver({"-fullscreen", "-speed", "4"});
    // The manager may move and resize the windows after they are mapped.
    const auto onTheirMonitors = [](std::vector<WindowArea> windows) {
        if (windows.size() != 2) return false;
        std::sort(windows.begin(), windows.end(), [](auto& a, auto& b) { return a.x < b.x; });
        for (int i = 0; i < 2; ++i) {
            const WindowArea& w = windows[std::size_t(i)];
            if (w.x != 640 * i || w.y != 0 || w.width != 640 || w.height != 400) return false;
        }
        return true;
    };
    std::vector<WindowArea> windows;
    deadline = monotonicNow() + kHangSeconds;
    while (!onTheirMonitors(windows) && monotonicNow() < deadline && saver_->running()) {
        windows = x_->windowsNamed("Orielux");
        if (!onTheirMonitors(windows)) usleep(50000);
    }
    ASSERT_EQ(windows.size(), 2u) << saverErrors();
    std::sort(windows.begin(), windows.end(), [](auto& a, auto& b) { return a.x < b.x; });
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const WindowArea& w = windows[std::size_t(i)];
        EXPECT_EQ(w.x, 640 * i);
        EXPECT_EQ(w.y, 0);
        EXPECT_EQ(w.width, 640);
        EXPECT_EQ(w.height, 400);
    }
    // What the screen shows at each monitor's centre, whatever window is on
    // top there: not the black of a monitor left uncovered.
    const auto centres = [&] {
        std::array<double, 2> brightness{};
        if (auto root = x_->capture(x_->rootWindow()))
            for (int i = 0; i < 2; ++i)
                brightness[std::size_t(i)] = root->brightness(0.25 + 0.5 * i - 0.05, 0.45, 0.25 + 0.5 * i + 0.05, 0.55);
        return brightness;
    };
    std::array<double, 2> shown{};
    while ((shown[0] < 20 || shown[1] < 20) && monotonicNow() < deadline && saver_->running()) {
        shown = centres();
        if (shown[0] < 20 || shown[1] < 20) usleep(100000);
    }
    EXPECT_GT(shown[0], 20) << saverErrors();
    EXPECT_GT(shown[1], 20) << saverErrors();
    saver_->signal(SIGTERM);
    auto exit = saver_->wait(kHangSeconds);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
}

}  // namespace
}  // namespace orielux
