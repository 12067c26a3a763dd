// SPDX-License-Identifier: MIT
#pragma once
// Test support: a private X server (Xvfb) on a display number it picks
// itself, for the tests that need windows, and a window manager on it.

#include <memory>
#include <string>

#include "support/child_process.h"

namespace orielux::testing_support {

class Xvfb {
public:
    // Starts Xvfb with one screen of the given geometry ("1280x800x24").
    // nullptr, with the reason, when Xvfb is not installed or does not start.
    static std::unique_ptr<Xvfb> start(const std::string& screen, std::string& reason);
    ~Xvfb();

    const std::string& display() const { return display_; }  // e.g. ":3"

private:
    Xvfb() = default;
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

// A window manager (openbox) managing the windows of a display, for the
// tests of how windows are placed under one. The caller waits until it runs
// (XClient::windowManager).
class WindowManager {
public:
    // nullptr, with the reason, when openbox is not installed.
    static std::unique_ptr<WindowManager> start(const std::string& display, std::string& reason);
    ~WindowManager();

private:
    WindowManager() = default;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace orielux::testing_support
