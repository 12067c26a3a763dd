// SPDX-License-Identifier: MIT
// The live saver as its users meet it, on a private X server or a private
// headless sway: how soon its first picture is drawn after it starts, and
// how soon it ends once it is told to (by a signal, the input, the
// window's or the display server's end). The tests only check that these
// things happen (with a deadline against a hang); how soon is measured here.
//
// Each iteration starts a display server and the real program; an ending
// is timed once its picture is on screen (waited for untimed).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sway.h"
#include "support/x_client.h"
#include "support/xvfb.h"

namespace {

using namespace orielux::testing_support;

std::unique_ptr<ChildProcess> startSaver(std::vector<std::string> args,
                                         std::vector<std::pair<std::string, std::string>> environment,
                                         std::vector<std::string> unset, std::string stderrPath = "/dev/null") {
    args.insert(args.begin(), orieluxPath());
    ChildOptions options;
    options.stderrPath = std::move(stderrPath);
    options.setEnvironment = std::move(environment);
    options.setEnvironment.emplace_back("ORIELUX_PHASE", "150");  // noon: a bright picture
    options.unsetEnvironment = std::move(unset);
    return std::make_unique<ChildProcess>(args, options);
}

// The noon picture: the middle lancet's glass lit brighter than the wall at
// the left edge (a black or grey screen is neither).
bool noonShown(const Capture& shot) {
    const double glass = shot.brightness(0.44, 0.3, 0.56, 0.7), stone = shot.brightness(0.0, 0.3, 0.02, 0.7);
    return glass > 40 && glass > 1.5 * stone;
}

// Polls until `shown` holds while the saver runs; false on a hang.
bool waitUntil(ChildProcess& saver, const std::function<bool()>& shown) {
    for (const double deadline = monotonicNow() + kHangSeconds; monotonicNow() < deadline && saver.running();) {
        if (shown()) return true;
        usleep(50000);
    }
    return false;
}

// Times one ending: the trigger, then the wait for the exit.
bool timeEnding(benchmark::State& state, ChildProcess& saver, const std::function<void()>& trigger) {
    const double start = monotonicNow();
    trigger();
    const auto exit = saver.wait(kHangSeconds);
    const double seconds = monotonicNow() - start;
    if (!exit || !exit->exited || exit->status != 0) {
        const std::string error = !exit          ? "the saver did not end"
                                  : exit->exited ? "the saver ended with status " + std::to_string(exit->status)
                                                 : "the saver ended on signal " + std::to_string(exit->signal);
        state.SkipWithError(error.c_str());
        return false;
    }
    state.SetIterationTime(seconds);
    return true;
}

// From the start of the program to its first frame with a window in it, in
// a window of its own (1280 x 720) on X11: the time until it says so
// (-verbose), polled every millisecond.
void BM_LaunchToPicture(benchmark::State& state) {
    for (auto _ : state) {
        std::string reason;
        auto server = Xvfb::start("1920x1080x24", reason);
        if (!server) return state.SkipWithError(reason.c_str());
        TemporaryDirectory folder;
        const std::string said = folder.file("stderr");
        const double start = monotonicNow();
        auto saver = startSaver({"-verbose"}, {{"DISPLAY", server->display()}},
                                {"WAYLAND_DISPLAY", "ORIELUX_AIR_ONLY", "XSCREENSAVER_WINDOW", "GDK_SCALE"}, said);
        bool drawn = false;
        for (const double deadline = start + kHangSeconds; !drawn && monotonicNow() < deadline && saver->running();) {
            drawn = readFile(said).find("first picture") != std::string::npos;
            if (!drawn) usleep(1000);
        }
        const double seconds = monotonicNow() - start;
        if (!drawn) return state.SkipWithError("the first picture was never drawn");
        state.SetIterationTime(seconds);
        saver->signal(SIGTERM);
        saver->wait(kHangSeconds);
    }
}
BENCHMARK(BM_LaunchToPicture)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

enum class X11Ending { sigterm, key, pointer, serverGone, foreignWindowDestroyed };

// Arg: the ending (X11Ending).
void BM_EndingOnX11(benchmark::State& state) {
    const auto ending = X11Ending(state.range(0));
    for (auto _ : state) {
        std::string reason;
        auto server = Xvfb::start("640x400x24", reason);
        if (!server) return state.SkipWithError(reason.c_str());
        auto x = XClient::open(server->display());
        if (!x) return state.SkipWithError("cannot connect to the X server");
        std::vector<std::string> args{"-speed", "4"};
        unsigned long window = 0;
        switch (ending) {
        case X11Ending::sigterm:
        case X11Ending::serverGone: args.push_back("-fullscreen"); break;
        case X11Ending::key:
        case X11Ending::pointer: args.push_back("-saver"); break;
        case X11Ending::foreignWindowDestroyed:
            window = x->makeWindow(320, 200);
            args.insert(args.end(), {"-window-id", std::to_string(window)});
            break;
        }
        if (!x->movePointer(100, 100)) return state.SkipWithError("no XTest");
        auto saver = startSaver(args, {{"DISPLAY", server->display()}},
                                {"WAYLAND_DISPLAY", "ORIELUX_AIR_ONLY", "XSCREENSAVER_WINDOW", "GDK_SCALE"});
        const bool shown = waitUntil(*saver, [&] {
            if (!window) {
                const auto windows = x->windowsNamed("Orielux");
                if (windows.empty()) return false;
                window = windows[0].window;
            }
            const auto shot = x->capture(window);
            return shot && noonShown(*shot);
        });
        if (!shown) return state.SkipWithError("the picture never showed");
        const bool timed = timeEnding(state, *saver, [&] {
            switch (ending) {
            case X11Ending::sigterm: saver->signal(SIGTERM); break;
            case X11Ending::key: x->pressKey(); break;
            case X11Ending::pointer: x->movePointer(200, 100); break;
            case X11Ending::serverGone:
                x.reset();
                server.reset();
                break;
            case X11Ending::foreignWindowDestroyed: x->destroyWindow(window); break;
            }
        });
        if (!timed) return;
    }
}
BENCHMARK(BM_EndingOnX11)
    ->ArgName("ending")
    ->DenseRange(0, 4)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

enum class WaylandEnding { sigterm, key, compositorGone };

// Arg: the ending (WaylandEnding): a window on SIGTERM, the saver on a key,
// the saver when the compositor goes.
void BM_EndingOnWayland(benchmark::State& state) {
    const auto ending = WaylandEnding(state.range(0));
    for (auto _ : state) {
        std::string reason;
        auto sway = HeadlessSway::start(reason);
        if (!sway) return state.SkipWithError(reason.c_str());
        if (ending == WaylandEnding::key && !sway->attachKeyboard()) return state.SkipWithError("no wtype");
        std::vector<std::string> args{"-speed", "4"};
        if (ending != WaylandEnding::sigterm) args.push_back("-saver");
        auto saver = startSaver(args, sway->clientEnvironment(), {"DISPLAY", "ORIELUX_AIR_ONLY", "GDK_SCALE"});
        const bool shown = waitUntil(*saver, [&] {
            const auto shot = sway->screenshot("HEADLESS-1");
            return shot && noonShown(*shot);
        });
        if (!shown) return state.SkipWithError("the picture never showed");
        const bool timed = timeEnding(state, *saver, [&] {
            switch (ending) {
            case WaylandEnding::sigterm: saver->signal(SIGTERM); break;
            case WaylandEnding::key: sway->pressKey(); break;
            case WaylandEnding::compositorGone: sway->kill(); break;
            }
        });
        if (!timed) return;
    }
}
BENCHMARK(BM_EndingOnWayland)
    ->ArgName("ending")
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
