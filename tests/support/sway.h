// SPDX-License-Identifier: MIT
#pragma once
// Test support: a private headless sway (a real Wayland compositor, drawing
// in software, with no input devices) in a runtime directory of its own,
// with its IPC (swaymsg), screenshots of its outputs (grim) and a keyboard
// (wtype). sway refuses to run as root: a test running as root starts it as
// the unprivileged user nobody, who owns the runtime directory; root's
// clients still reach its socket.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/x_client.h"

namespace orielux::testing_support {

class HeadlessSway {
public:
    // Starts sway with one output, HEADLESS-1, of 640 x 400; outputs added
    // later (addOutput) are 480 x 300. nullptr, with the reason, when sway
    // is not installed or does not start.
    static std::unique_ptr<HeadlessSway> start(std::string& reason);
    ~HeadlessSway();  // ends the compositor and removes its directory

    // What a client of this compositor sets in its environment.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

    // Runs a sway command (swaymsg); false when sway says it failed.
    bool command(const std::string& text);
    // Adds an output; its name, HEADLESS-2 for the first one added.
    std::optional<std::string> addOutput();
    // The output's picture as the compositor shows it, in its pixels.
    std::optional<Capture> screenshot(const std::string& output);

    // A keyboard on the seat from now on, so that clients started later get
    // one (a seat without devices offers none); it returns once sway has it.
    // False without wtype, or when the keyboard never reached the seat.
    bool attachKeyboard();
    // Types the text through a virtual keyboard; false without wtype.
    bool pressKey(const std::string& text = "a");

    // Ends the compositor at once (SIGKILL), as a crash would.
    void kill();

private:
    HeadlessSway() = default;
    std::string directory_;  // XDG_RUNTIME_DIR
    std::string socket_;     // WAYLAND_DISPLAY
    std::string ipc_;        // SWAYSOCK
    int outputsAdded_ = 0;
    std::unique_ptr<ChildProcess> sway_;
    std::unique_ptr<ChildProcess> keyboard_;
};

}  // namespace orielux::testing_support
