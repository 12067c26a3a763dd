// SPDX-License-Identifier: MIT
#pragma once
// The Wayland output: a connection to the compositor and the surfaces the
// saver draws on, one view each, with the main loop that paces them by the
// compositor's frame callbacks. The only file that includes Wayland headers
// is wayland.cpp; here a display is a void*.
//
// Roles: a window (an xdg toplevel titled "Orielux"), full screen on every
// output (a toplevel per output), the saver (a layer surface on the overlay
// layer of every output, holding the keyboard, ending on any input) and the
// wallpaper (a layer surface on the background layer of every output, taking
// no input). Without the layer shell, the saver and the wallpaper are
// full-screen toplevels, said once on standard error.
//
// Outputs: every output has its view, with the output's size and scale
// (fractional where the compositor offers it, shown through a viewport;
// else the output's whole-number scale); outputs that come and go while the
// saver runs gain and lose theirs. Views of one size and scale share one
// picture (SharedPicture does that).
//
// Threads: main thread only, except the session's own watch of its
// connection, which ends the process with status 0 when the compositor goes.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/window_role.h"
#include "host/frame_driver.h"
#include "host/shared_picture.h"
#include "host/view.h"

namespace orielux {

class WaylandSession {
public:
    // The compositor's display of that name (WAYLAND_DISPLAY as the settings
    // read it; absent: the library's default). nullptr, with a message in
    // `error`, when it cannot be reached.
    static std::unique_ptr<WaylandSession> open(const std::optional<std::string>& name, std::string& error);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // The wl_display*, for Device::forWayland.
    void* display() const;

    // Makes the surfaces of the role, their views made by the driver (on
    // its device, which must be this display's), at `scale` pixels per point
    // when given (else the compositor's scale). False, with a message in
    // `error`, when the compositor lacks what the role needs. A missing
    // layer shell is not an error: the saver and the wallpaper then say so
    // on standard error once and show as full-screen toplevels. The driver
    // outlives the session's run.
    bool start(WindowRole role, FrameDriver& driver, std::optional<double> scale, std::string& error);

    // Runs the saver until the user ends it (q or Escape in a window, the
    // compositor's close, any input to the saver) or the compositor goes
    // away; returns the exit status, 0. A view draws when its surface's
    // frame callback has come back (the compositor shows it) and the driver
    // says a frame is due.
    int run();

    // How far (surface units, as a distance) the pointer may move over the
    // saver before it ends, as on X11.
    static constexpr int kSaverMotionPixels = 10;

    struct State;  // the protocol objects, outputs, surfaces and seats

private:
    WaylandSession();
    std::unique_ptr<State> state_;
};

}  // namespace orielux
