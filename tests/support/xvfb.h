#pragma once
// Test support: a private X server (Xvfb) on a display number it picks
// itself, for the tests that need windows.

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

}  // namespace orielux::testing_support
