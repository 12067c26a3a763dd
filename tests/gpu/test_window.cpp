// SPDX-License-Identifier: MIT
// Window surfaces on an X server. A program of its own, since the process has
// one GPU device and here it lives on X11. Uses $DISPLAY when set, otherwise
// starts an Xvfb of its own; skipped (not failed) when neither is possible.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gpu/device.h"

extern char** environ;

namespace orielux::test {
namespace {

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const char* name = std::getenv("DISPLAY"); name && *name) {
            display = XOpenDisplay(nullptr);
            return;
        }
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        std::string number = ":";
        number.append(std::to_string(100 + getpid() % 400));
        const char* argv[] = {"Xvfb", number.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr};
        if (posix_spawn(&server, "/usr/bin/Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            server = 0;
            return;
        }
        // 90 seconds at most: only a server that hangs takes that long.
        for (int attempt = 0; attempt < 1800 && !display; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            display = XOpenDisplay(number.c_str());
        }
    }

    static void TearDownTestSuite() {
        // The device keeps the display for the rest of the process; only the
        // server we started goes.
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    void SetUp() override {
        if (!display) GTEST_SKIP() << "no X display and no Xvfb to start";
        device = Device::forX11(display);
        if (!device) GTEST_SKIP() << "no EGL display with an OpenGL 3.3 core context on X11";
    }

    // A mapped window of the default visual.
    Window makeWindow(int width, int height) {
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        const Window window =
            XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
        XMapWindow(display, window);
        XEvent event;
        do XNextEvent(display, &event);
        while (event.type != MapNotify);
        return window;
    }

    static inline Display* display = nullptr;
    static inline pid_t server = 0;
    std::shared_ptr<Device> device;
};

TEST_F(WindowTest, PresentPutsTheTopRowAtTheWindowsTop) {
    const int w = 64, h = 48;
    const Window window = makeWindow(w, h);
    auto surface = device->makeWindowSurface(window);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width(), w);
    EXPECT_EQ(surface->height(), h);
    surface->setSwapInterval(0);

    // Red over blue, row 0 first.
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t texel[4] = {std::uint8_t(y < h / 2 ? 255 : 0), 0, std::uint8_t(y < h / 2 ? 0 : 255),
                                           255};
            bytes.insert(bytes.end(), texel, texel + 4);
        }
    }
    auto drawable = device->makeTexture(PixelFormat::bgra8Unorm, w, h, bytes, std::size_t(w) * 4);
    ASSERT_TRUE(drawable);
    auto queue = device->makeCommandQueue();
    auto commandBuffer = queue->commandBuffer();
    ASSERT_TRUE(commandBuffer);
    commandBuffer->present(*surface, *drawable);
    commandBuffer->commit();
    device->finish();
    XSync(display, False);

    XImage* image = XGetImage(display, window, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    const unsigned long top = XGetPixel(image, 10, 5), bottom = XGetPixel(image, 10, h - 5);
    EXPECT_EQ(top & image->red_mask, image->red_mask);
    EXPECT_EQ(top & image->blue_mask, 0u);
    EXPECT_EQ(bottom & image->blue_mask, image->blue_mask);
    EXPECT_EQ(bottom & image->red_mask, 0u);
    XDestroyImage(image);
    surface.reset();
    XDestroyWindow(display, window);
}

TEST_F(WindowTest, MissingWindowsGiveNoSurface) {
    const Window window = makeWindow(8, 8);
    XDestroyWindow(display, window);
    XSync(display, False);
    EXPECT_FALSE(device->makeWindowSurface(window));  // gone: no surface, no fatal X error
    EXPECT_FALSE(device->makeWindowSurface(0));
}

TEST_F(WindowTest, OneDevicePerProcess) {
    EXPECT_TRUE(device->hasWindowSystem());
    EXPECT_EQ(Device::forX11(display), device);
    EXPECT_EQ(Device::headless(), device);  // the X11 device serves headless work too
    int unrelated = 0;
    EXPECT_FALSE(Device::forX11(&unrelated));
}

}  // namespace
}  // namespace orielux::test
