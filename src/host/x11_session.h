// SPDX-License-Identifier: MIT
#pragma once
// The X11 session: the connection to the X server and the windows a saver
// view can draw into (our own: one window, or one per monitor full screen,
// as a saver or as a wallpaper; or a foreign window such as xscreensaver's).
// Xlib stays inside x11_session.cpp; here a display is a void* and a window
// an unsigned long.
//
// Threads: main thread only, except the session's own watch of its
// connection.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/window_role.h"
#include "host/connection_watch.h"
#include "host/offscreen_output.h"
#include "host/view.h"

namespace orielux {

// The connection to the X server and the windows the saver draws into.
// While the connection is open, the server closing it (the server ended, or
// the user logged out) ends the process at once with status 0, whatever the
// main thread is doing: there is nothing left to draw on.
class X11Session {
public:
    // The display of that name (DISPLAY as the settings read it; absent:
    // none is named). nullptr (with a message in `error`) when it cannot be
    // opened.
    static std::unique_ptr<X11Session> open(const std::optional<std::string>& name, std::string& error);
    ~X11Session();

    void* display() const { return display_; }

    // A window of our own, titled and resizable, width x height pixels.
    std::optional<unsigned long> createWindow(int width, int height);

    // One window per monitor for a full-screen, saver or background role,
    // each placed on its monitor also under a window manager; empty when
    // none can be made (or for the window role: createWindow makes that).
    std::vector<unsigned long> createMonitorWindows(WindowRole role);
    // Destroys windows of ours (their outputs gone first); their end does
    // not end the program.
    void destroyWindows(const std::vector<unsigned long>& windows);
    // Whether the monitors changed (RandR: one plugged in or out, moved,
    // resized) since the last call; the events say so from the first
    // createMonitorWindows on.
    bool takeMonitorChange();
    // How far (pixels, in either direction together: the distance) the
    // pointer may move before a saver window ends the program.
    static constexpr int kSaverMotionPixels = 10;

    // Starts watching a window we did not make (size changes, destruction,
    // being mapped or covered). false when it does not exist.
    bool watchForeignWindow(unsigned long window);
    // The root window of the default screen.
    unsigned long rootWindow() const;

    // An output on one of the windows above; nullptr when no surface can be
    // made, or while the window has another output. A window whose visual
    // OpenGL cannot draw with (xscreensaver hands out depth-32 windows) is
    // drawn into through a child window of our own with a visual it can,
    // covering the window and following its size.
    std::unique_ptr<ViewOutput> output(unsigned long window, double scale, Device& device);
    // The child window drawn into in place of `window`, when there is one.
    std::optional<unsigned long> drawingChild(unsigned long window) const;
    // The swap interval the output on this window presents with, set anew
    // whenever an output is made or let go: 1 (waits for the vertical blank,
    // no tearing) while it is the only window output alive, 0 while there
    // are several (the loop paces them). nullopt when the window has no
    // output.
    std::optional<int> swapInterval(unsigned long window) const;

    // Handles the pending events. Returns true when the program should end:
    // q or Escape in one of our windows (any input at all in saver windows,
    // see WindowRole), the window manager closing one, or a watched window
    // destroyed. A window's new size (ConfigureNotify) is what its output
    // reports from then on, so its view re-attaches at its next frame; its
    // being mapped, unmapped, covered or uncovered is what its output's
    // visible() says from then on. At most once a second it also asks the
    // server whether the monitors are off (DPMS), when the server can tell.
    bool handleEvents();

    // Sleeps until an event arrives on the X connection or `seconds` have
    // passed (at once when an event is already queued, or seconds <= 0).
    // Sends what is buffered first.
    void waitForEvents(double seconds);

    // Whether drawing into this window would be seen, as the events have
    // told it so far: mapped, not fully covered, and the monitors not off
    // (see handleEvents). A window watched while already covered counts as
    // visible until the server says otherwise. nullopt for a window it does
    // not know.
    std::optional<bool> windowVisible(unsigned long window) const;

    // The size in pixels of one of the windows above, as the last event told
    // it; nullopt for a window it does not know.
    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    std::optional<PixelSize> windowSize(unsigned long window) const;

    // A monitor's place on the screen, in pixels.
    struct MonitorArea {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const MonitorArea&) const = default;
    };
    static std::vector<MonitorArea> monitorAreas(void* display);

    struct Presenters;  // the window outputs alive and how they swap
    struct Visibility;  // what the server said of a window's being seen

private:
    X11Session() = default;
    // Starts keeping the window's size and whether it is mapped, read from
    // the server once.
    void trackSize(unsigned long window);
    // Asks for the keyboard and pointer for the saver windows, until both
    // are ours or a few seconds have passed.
    void grabInput();
    // Asks the server whether the monitors are off, at most once a second.
    void checkMonitorPower();
    // Maps again each window of ours not yet seen mapped half a second after it
    // was last asked: a window manager that starts as the saver does may
    // take the request and never answer it.
    void mapUnseenAgain();
    // Makes a child of `window` covering it, with one of these visuals.
    std::optional<unsigned long> makeDrawingChild(unsigned long window, const std::vector<unsigned long>& visuals);

    void* display_ = nullptr;
    unsigned long deleteAtom_ = 0;
    std::vector<unsigned long> ours_;
    std::vector<unsigned long> foreign_;
    // Windows of ours asked to be mapped and not yet seen mapped, with the
    // steady clock's seconds when last asked.
    std::map<unsigned long, double> unseen_;
    // The wallpaper windows (WindowRole::background), kept at the bottom.
    std::vector<unsigned long> wallpapers_;
    double wallpapersLoweredAt_ = -1;  // seconds of the steady clock
    bool wallpapersToLower_ = false;   // a window went below them since
    // Windows drawn into through a child of ours: the window, its child.
    std::map<unsigned long, unsigned long> children_;
    // Shared with the windows' outputs, which read it every frame.
    std::map<unsigned long, std::shared_ptr<PixelSize>> sizes_;
    // Shared with the windows' outputs likewise.
    std::map<unsigned long, std::shared_ptr<Visibility>> visibility_;
    // True while the monitors are off; shared with every window output.
    std::shared_ptr<bool> monitorsOff_ = std::make_shared<bool>(false);
    bool canAskPower_ = false;
    int randrEvents_ = -1;  // RandR's first event number, once its events are selected
    bool monitorsChanged_ = false;
    std::vector<MonitorArea> monitors_;  // as the windows were last made for them
    double powerAskedAt_ = -1;           // seconds of the steady clock
    // Saver windows: any input ends; the pointer's position when they were
    // made (root coordinates); the grabs asked for until grabUntil_.
    bool endOnInput_ = false;
    int pointerStartX_ = 0, pointerStartY_ = 0;
    unsigned long grabWindow_ = 0;
    bool keyboardGrabbed_ = false, pointerGrabbed_ = false;
    double grabUntil_ = 0;
    unsigned long blankCursor_ = 0;
    // Shared with the outputs, which may outlive this object.
    std::shared_ptr<Presenters> presenters_;
    // Watches the connection for the server's end.
    std::unique_ptr<ConnectionWatch> watch_;
};

// The pixel scale of views: the option when given, else gdkScale (GDK_SCALE
// as the settings read it: a whole number 1..8, absent otherwise), else 1.
double viewScale(std::optional<double> option, std::optional<int> gdkScale);

}  // namespace orielux
