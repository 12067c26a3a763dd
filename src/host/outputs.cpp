#include "host/outputs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orielux {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// A foreign window can vanish between any two requests; its errors are
// expected and never fatal.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
// The server went away (the host ended): nothing left to draw on.
int endOnIoError(Display*) { _exit(0); }

class WindowOutput : public ViewOutput {
public:
    WindowOutput(std::shared_ptr<const X11Session::PixelSize> size, double scale,
                 std::unique_ptr<WindowSurface> surface)
        : size_(std::move(size)), scale_(scale), surface_(std::move(surface)) {
        surface_->setSwapInterval(0);  // the loop paces the frames
    }

    // The size the session keeps from the window's events: no round trip
    // to the server per frame.
    Size bounds() const override { return {size_->width / scale_, size_->height / scale_}; }

    double pixelScale() const override { return scale_; }

    std::shared_ptr<Texture> nextDrawable(Device& device, int width, int height) override {
        if (!drawable_ || drawable_->width() != width || drawable_->height() != height)
            drawable_ = device.makeTexture(PixelFormat::bgra8Unorm, width, height);
        return drawable_;
    }

    void present(CommandBuffer& commandBuffer, Texture& drawable) override {
        commandBuffer.present(*surface_, drawable);
    }

private:
    std::shared_ptr<const X11Session::PixelSize> size_;
    double scale_;
    std::unique_ptr<WindowSurface> surface_;
    std::shared_ptr<Texture> drawable_;
};

}  // namespace

std::shared_ptr<Texture> OffscreenOutput::nextDrawable(Device& device, int width, int height) {
    if (!drawable_ || drawable_->width() != width || drawable_->height() != height)
        drawable_ = device.makeTexture(PixelFormat::bgra8Unorm, width, height);
    return drawable_;
}

std::unique_ptr<X11Session> X11Session::open(const std::optional<std::string>& name, std::string& error) {
    Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
    if (!display) {
        error = name ? "cannot open the X display \"" + *name + "\"" : std::string("no X display (DISPLAY is not set)");
        return nullptr;
    }
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(endOnIoError);
    std::unique_ptr<X11Session> session(new X11Session());
    session->display_ = display;
    session->deleteAtom_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
    return session;
}

X11Session::~X11Session() {
    if (display_) XCloseDisplay(asDisplay(display_));
}

unsigned long X11Session::rootWindow() const { return DefaultRootWindow(asDisplay(display_)); }

std::optional<unsigned long> X11Session::createWindow(int width, int height) {
    Display* display = asDisplay(display_);
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!window) return std::nullopt;
    XStoreName(display, window, "Orielux");
    XClassHint hint{const_cast<char*>("orielux"), const_cast<char*>("Orielux")};
    XSetClassHint(display, window, &hint);
    Atom protocols[] = {Atom(deleteAtom_)};
    XSetWMProtocols(display, window, protocols, 1);
    XMapWindow(display, window);
    XSync(display, False);
    ours_.push_back(window);
    trackSize(window);
    return window;
}

std::vector<unsigned long> X11Session::createFullscreenWindows() {
    Display* display = asDisplay(display_);
    const int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);

    struct Area {
        int x, y, width, height;
    };
    std::vector<Area> areas;
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
        for (int i = 0; i < count; ++i)
            areas.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
        XRRFreeMonitors(monitors);
    }
    if (areas.empty()) areas.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});

    // An invisible pointer over the picture.
    char empty = 0;
    Pixmap blank = XCreateBitmapFromData(display, root, &empty, 1, 1);
    XColor black{};
    Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display, blank);

    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    std::vector<unsigned long> windows;
    for (const Area& area : areas) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display, screen);
        attributes.event_mask = KeyPressMask | StructureNotifyMask;
        attributes.cursor = cursor;
        Window window =
            XCreateWindow(display, root, area.x, area.y, unsigned(area.width), unsigned(area.height), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWCursor, &attributes);
        if (!window) continue;
        XStoreName(display, window, "Orielux");
        Atom protocols[] = {Atom(deleteAtom_)};
        XSetWMProtocols(display, window, protocols, 1);
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullscreen), 1);
        XMapRaised(display, window);
        windows.push_back(window);
        ours_.push_back(window);
    }
    XSync(display, False);
    for (unsigned long window : windows) trackSize(window);
    return windows;
}

bool X11Session::watchForeignWindow(unsigned long window) {
    Display* display = asDisplay(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, Window(window), &attributes)) return false;
    XSelectInput(display, Window(window), attributes.your_event_mask | StructureNotifyMask);
    XSync(display, False);
    foreign_.push_back(window);
    trackSize(window);
    return true;
}

void X11Session::trackSize(unsigned long window) {
    // Selected for StructureNotify before this read, so no change is missed.
    XWindowAttributes attributes{};
    XGetWindowAttributes(asDisplay(display_), Window(window), &attributes);
    sizes_[window] = std::make_shared<PixelSize>(PixelSize{attributes.width, attributes.height});
}

std::optional<X11Session::PixelSize> X11Session::windowSize(unsigned long window) const {
    auto found = sizes_.find(window);
    if (found == sizes_.end()) return std::nullopt;
    return *found->second;
}

std::unique_ptr<ViewOutput> X11Session::output(unsigned long window, double scale, Device& device) {
    auto size = sizes_.find(window);
    if (size == sizes_.end()) return nullptr;
    auto surface = device.makeWindowSurface(window);
    if (!surface) return nullptr;
    return std::make_unique<WindowOutput>(size->second, scale, std::move(surface));
}

bool X11Session::handleEvents() {
    Display* display = asDisplay(display_);
    bool quit = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case KeyPress: {
            KeySym key = XLookupKeysym(&event.xkey, 0);
            if (key == XK_q || key == XK_Q || key == XK_Escape) quit = true;
            break;
        }
        case ClientMessage:
            if (Atom(event.xclient.data.l[0]) == Atom(deleteAtom_)) quit = true;
            break;
        case DestroyNotify:
            if (std::find(foreign_.begin(), foreign_.end(), event.xdestroywindow.window) != foreign_.end() ||
                std::find(ours_.begin(), ours_.end(), event.xdestroywindow.window) != ours_.end())
                quit = true;
            break;
        case ConfigureNotify:
            if (auto size = sizes_.find(event.xconfigure.window); size != sizes_.end())
                *size->second = {event.xconfigure.width, event.xconfigure.height};
            break;
        default: break;
        }
    }
    return quit;
}

double viewScale(std::optional<double> option, std::optional<int> gdkScale) {
    if (option) return *option;
    if (gdkScale) return *gdkScale;
    return 1;
}

std::optional<unsigned long> parseWindowId(const std::string& text) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    unsigned long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0 ||
        value > 0xFFFFFFFFul)
        return std::nullopt;
    return value;
}

}  // namespace orielux
