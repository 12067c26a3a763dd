#pragma once
// The outputs a saver view can draw into: X11 windows (our own, full-screen
// ones, or a foreign window such as xscreensaver's) and an off-screen target.
// Xlib stays inside outputs.cpp; here a display is a void* and a window an
// unsigned long.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/geometry.h"
#include "host/view.h"

namespace orielux {

// An off-screen output of a fixed size and scale; its drawable is kept and
// can be read back after each frame.
class OffscreenOutput : public ViewOutput {
public:
    OffscreenOutput(Size bounds, double scale) : bounds_(bounds), scale_(scale) {}
    Size bounds() const override { return bounds_; }
    double pixelScale() const override { return scale_; }
    std::shared_ptr<Texture> nextDrawable(Device& device, int width, int height) override;
    void present(CommandBuffer&, Texture&) override {}
    void setBounds(Size bounds) { bounds_ = bounds; }

private:
    Size bounds_;
    double scale_;
    std::shared_ptr<Texture> drawable_;
};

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
    // One undecorated full-screen window per monitor, in pixels.
    std::vector<unsigned long> createFullscreenWindows();
    // Starts watching a window we did not make (size changes, destruction).
    // false when it does not exist.
    bool watchForeignWindow(unsigned long window);
    // The root window of the default screen.
    unsigned long rootWindow() const;

    // An output on one of the windows above; nullptr when no surface can be
    // made, or while the window has another output.
    std::unique_ptr<ViewOutput> output(unsigned long window, double scale, Device& device);
    // The swap interval the output on this window presents with, set anew
    // whenever an output is made or let go: 1 (waits for the vertical blank,
    // no tearing) while it is the only window output alive, 0 while there
    // are several (the loop paces them). nullopt when the window has no
    // output.
    std::optional<int> swapInterval(unsigned long window) const;

    // Handles the pending events. Returns true when the program should end:
    // q or Escape in one of our windows, the window manager closing one, or
    // a watched foreign window destroyed. A window's new size (ConfigureNotify)
    // is what its output reports from then on, so its view re-attaches at its
    // next frame.
    bool handleEvents();

    // The size in pixels of one of the windows above, as the last event told
    // it; nullopt for a window it does not know.
    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    std::optional<PixelSize> windowSize(unsigned long window) const;

    struct Presenters;  // the window outputs alive and how they swap

private:
    X11Session() = default;
    // Starts keeping the window's size, read from the server once.
    void trackSize(unsigned long window);

    void* display_ = nullptr;
    unsigned long deleteAtom_ = 0;
    std::vector<unsigned long> ours_;
    std::vector<unsigned long> foreign_;
    // Shared with the windows' outputs, which read it every frame.
    std::map<unsigned long, std::shared_ptr<PixelSize>> sizes_;
    // Shared with the outputs, which may outlive this object.
    std::shared_ptr<Presenters> presenters_;
    // Watches the connection for the server's end; writing to wakeWatcher_
    // stops it.
    std::thread watcher_;
    int wakeWatcher_ = -1;
};

// The pixel scale of views: the option when given, else gdkScale (GDK_SCALE
// as the settings read it: a whole number 1..8, absent otherwise), else 1.
double viewScale(std::optional<double> option, std::optional<int> gdkScale);

// Parses a window id as hosts write it: decimal, or hexadecimal after 0x.
std::optional<unsigned long> parseWindowId(const std::string& text);

}  // namespace orielux
