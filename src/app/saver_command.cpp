// SPDX-License-Identifier: MIT
#include "app/saver_command.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/environment.h"
#include "app/values.h"
#include "host/frame_driver.h"
#include "host/process.h"
#include "host/shared_picture.h"
#include "host/view.h"
#include "host/wayland.h"
#include "host/x11_loop.h"
#include "host/x11_session.h"
#include "scene/scene.h"

namespace orielux {
namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "orielux: %s\n", message.c_str());
    return 1;
}

std::string hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

LoopOptions loopOptions(const Config& config) {
    LoopOptions options;
    options.speed = config.speed;
    options.showFps = config.showFps;
    options.maxFps = config.maxFps;
    options.batteryFps = config.batteryFps;
    options.quality = config.quality;
    options.verbose = config.verbose;
    // Tests stand a folder of their own in for the kernel's power supplies.
    if (auto folder = environmentValue("ORIELUX_POWER_SUPPLY")) options.powerSupplies = *folder;
    return options;
}

// The saver as a Wayland client. It ends as the X11 one does: at once,
// without tearing the process's statics down under a painting thread.
int runWaylandSaver(const Settings& settings, std::unique_ptr<WaylandSession> session) {
    const Config& config = settings.options;
    std::string error;
    auto device = Device::forWayland(session->display());
    if (!device) return fail("no OpenGL 3.3 through EGL on this Wayland display");
    FrameDriver driver(device, pictureSettings(settings), loopOptions(config));
    if (!session->start(windowRole(config.output).value_or(WindowRole::window), driver, config.scale, error))
        return fail(error);
    const int status = session->run();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

bool drawsOnWayland(const Settings& settings) {
    switch (settings.options.windowSystem) {
    case WindowSystem::wayland: return true;
    case WindowSystem::x11: return false;
    case WindowSystem::automatic: break;
    }
    // A window named by id is an X window, whatever else is running.
    const Output output = settings.options.output;
    return settings.waylandDisplay && output != Output::windowId && output != Output::root;
}

int runSaver(const Settings& settings) {
    const Config& config = settings.options;
    installStopSignals();
    // Painted while the display, the GPU and the windows are made.
    OrieluxScene::prepareSharedImages();
    if (config.realClock && config.speed != 1) {
        // Said once: the real sun then runs ahead of the real time.
        std::fprintf(stderr,
                     "orielux: -clock real with -speed %g: the real day runs %g times as fast from now on, so the "
                     "light leaves the real moment behind\n",
                     config.speed, config.speed);
    }
    std::string error;
    if (drawsOnWayland(settings)) {
        if (config.output == Output::windowId || config.output == Output::root)
            return fail("-window-id and -root draw into X windows; they need X11 (-x11)");
        if (auto wayland = WaylandSession::open(settings.waylandDisplay, error))
            return runWaylandSaver(settings, std::move(wayland));
        // A WAYLAND_DISPLAY left from another session names a display that
        // is gone: X11 then, when it works, unless -wayland asked for
        // Wayland alone.
        if (config.windowSystem == WindowSystem::wayland) return fail(error);
        if (!settings.display) return fail(error + " (WAYLAND_DISPLAY), and DISPLAY is not set");
    } else if (!settings.display && !settings.waylandDisplay && config.windowSystem == WindowSystem::automatic) {
        return fail("no display to draw on: neither WAYLAND_DISPLAY nor DISPLAY is set");
    }
    std::string x11Error;
    auto session = X11Session::open(settings.display, x11Error);
    if (!session) return fail(error.empty() ? x11Error : error + " (WAYLAND_DISPLAY), and " + x11Error + " (DISPLAY)");
    auto device = Device::forX11(session->display());
    if (!device) return fail("no OpenGL 3.3 through EGL on this display");

    const double scale = viewScale(config.scale, settings.gdkScale);
    std::vector<unsigned long> windows;
    switch (config.output) {
    case Output::window: {
        auto window = session->createWindow(1280, 720);
        if (!window) return fail("cannot create a window");
        windows.push_back(*window);
        break;
    }
    case Output::fullscreen:
    case Output::saver:
    case Output::background: {
        windows = session->createMonitorWindows(*windowRole(config.output));
        if (windows.empty()) return fail("cannot create full-screen windows");
        break;
    }
    case Output::windowId:
    case Output::root: {
        unsigned long window = config.windowId;
        if (config.output == Output::root) {
            window = session->rootWindow();
            if (const auto& text = settings.xscreensaverWindow) {
                auto id = parseWindowId(*text);
                if (!id) return fail("XSCREENSAVER_WINDOW: \"" + *text + "\" is not a window id");
                window = *id;
            }
        }
        if (!session->watchForeignWindow(window)) return fail("no window " + hex(window) + " on this display");
        windows.push_back(window);
        break;
    }
    }

    FrameDriver driver(device, pictureSettings(settings), loopOptions(config));
    std::vector<std::shared_ptr<SaverView>> views;
    for (unsigned long window : windows) {
        auto output = session->output(window, scale, *device);
        if (!output)
            return fail("cannot draw into window " + hex(window) +
                        " with OpenGL: no visual of this display has an EGL configuration (Mesa's EGL and GL "
                        "drivers, Debian's libegl-mesa0 and libgl1-mesa-dri, provide them)");
        views.push_back(driver.makeView(std::move(output)));
    }
    // A wallpaper follows the monitors: a window for each as they are now.
    RemakeViews remake;
    if (config.output == Output::background) {
        remake = [&] {
            session->destroyWindows(windows);
            windows = session->createMonitorWindows(WindowRole::background);
            std::vector<std::shared_ptr<SaverView>> made;
            for (unsigned long window : windows)
                if (auto output = session->output(window, scale, *device))
                    made.push_back(driver.makeView(std::move(output)));
            return made;
        };
    }
    const int status = runX11Loop(std::move(views), driver, *session, remake);
    // The saver ends at once, as on SIGTERM: a design may still be painting
    // on its own thread, and the process's statics must not be torn down
    // under it. Nothing needs saving.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orielux
