// SPDX-License-Identifier: MIT
#include "host/x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/shape.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "host/process.h"

namespace orielux {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// A foreign window can vanish between any two requests; its errors are
// expected and never fatal.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
// The server went away (the host ended): nothing left to draw on.
constexpr const char* kXServerGone = "orielux: the X server closed the connection\n";
int endOnIoError(Display*) { endForGoneServer(kXServerGone); }

// What every window of ours tells the window manager: its title and class,
// the process it belongs to (EWMH pairs _NET_WM_PID with WM_CLIENT_MACHINE,
// which XSetWMProperties sets), where it wants to be, and that it takes the
// close protocol.
void describeWindow(Display* display, Window window, Atom deleteAtom, XSizeHints& placement) {
    char title[] = "Orielux";
    char* titles[] = {title};
    XTextProperty name{};
    if (!XStringListToTextProperty(titles, 1, &name)) name = {};
    XClassHint hint{const_cast<char*>("orielux"), const_cast<char*>("Orielux")};
    XSetWMProperties(display, window, name.value ? &name : nullptr, name.value ? &name : nullptr, nullptr, 0,
                     &placement, nullptr, &hint);
    if (name.value) XFree(name.value);
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom protocols[] = {deleteAtom};
    XSetWMProtocols(display, window, protocols, 1);
}

}  // namespace

// The monitors as RandR 1.5 tells them (active ones), in its order; empty
// without RandR.
std::vector<X11Session::MonitorArea> X11Session::monitorAreas(void* xDisplay) {
    Display* display = asDisplay(xDisplay);
    std::vector<MonitorArea> areas;
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count)) {
        for (int i = 0; i < count; ++i)
            areas.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
        XRRFreeMonitors(monitors);
    }
    return areas;
}

// A window's being seen, as its events tell it.
struct X11Session::Visibility {
    bool mapped = false;
    bool fullyObscured = false;
};

// The window outputs alive, each with the swap interval it presents with.
struct X11Session::Presenters {
    struct Presenter {
        WindowSurface* surface = nullptr;
        int interval = -1;  // -1: not set yet
    };
    std::map<unsigned long, Presenter> byWindow;

    // A lone window waits for the vertical blank, so it never tears; several
    // swap at once, for waiting on each in turn would divide the frame rate
    // by their number, and the loop paces them.
    void pace() {
        const int interval = byWindow.size() == 1 ? 1 : 0;
        for (auto& [window, presenter] : byWindow) {
            if (presenter.interval == interval) continue;
            presenter.surface->setSwapInterval(interval);
            presenter.interval = interval;
        }
    }
};

namespace {

class WindowOutput : public ViewOutput {
public:
    WindowOutput(std::shared_ptr<const X11Session::PixelSize> size,
                 std::shared_ptr<const X11Session::Visibility> visibility, std::shared_ptr<const bool> monitorsOff,
                 double scale, std::unique_ptr<WindowSurface> surface, unsigned long window,
                 std::shared_ptr<X11Session::Presenters> presenters)
        : size_(std::move(size)),
          visibility_(std::move(visibility)),
          monitorsOff_(std::move(monitorsOff)),
          scale_(scale),
          surface_(std::move(surface)),
          window_(window),
          presenters_(std::move(presenters)) {
        presenters_->byWindow[window_] = {surface_.get(), -1};
        presenters_->pace();
    }

    ~WindowOutput() override {
        presenters_->byWindow.erase(window_);
        presenters_->pace();
    }

    // The size the session keeps from the window's events: no round trip
    // to the server per frame.
    Size bounds() const override { return {size_->width / scale_, size_->height / scale_}; }

    double pixelScale() const override { return scale_; }

    bool visible() const override { return visibility_->mapped && !visibility_->fullyObscured && !*monitorsOff_; }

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
    std::shared_ptr<const X11Session::Visibility> visibility_;
    std::shared_ptr<const bool> monitorsOff_;
    double scale_;
    std::unique_ptr<WindowSurface> surface_;
    unsigned long window_;
    std::shared_ptr<X11Session::Presenters> presenters_;
    std::shared_ptr<Texture> drawable_;
};

}  // namespace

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
    session->presenters_ = std::make_shared<Presenters>();
    session->deleteAtom_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int dpmsEvent = 0, dpmsError = 0;
    session->canAskPower_ = DPMSQueryExtension(display, &dpmsEvent, &dpmsError) && DPMSCapable(display);
    session->watch_ = std::make_unique<ConnectionWatch>(ConnectionNumber(display), kXServerGone);
    return session;
}

X11Session::~X11Session() {
    watch_.reset();
    if (display_) {
        if (blankCursor_) XFreeCursor(asDisplay(display_), Cursor(blankCursor_));
        XCloseDisplay(asDisplay(display_));
    }
}

unsigned long X11Session::rootWindow() const { return DefaultRootWindow(asDisplay(display_)); }

std::optional<unsigned long> X11Session::createWindow(int width, int height) {
    Display* display = asDisplay(display_);
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = KeyPressMask | StructureNotifyMask | VisibilityChangeMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!window) return std::nullopt;
    XSizeHints placement{};
    placement.flags = PSize;
    placement.width = width;
    placement.height = height;
    describeWindow(display, window, Atom(deleteAtom_), placement);
    XMapWindow(display, window);
    XSync(display, False);
    ours_.push_back(window);
    trackSize(window);
    return window;
}

std::vector<unsigned long> X11Session::createMonitorWindows(WindowRole role) {
    if (role == WindowRole::window) return {};
    Display* display = asDisplay(display_);
    const int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);

    std::vector<MonitorArea> areas = monitorAreas(display);
    const bool fromMonitors = !areas.empty();
    // From now on the monitors' changes come as events: RandR's when an
    // output changes, the root window's new configuration when the
    // monitors are set (RandR 1.5) or the screen resized.
    monitors_ = areas;
    if (randrEvents_ < 0) {
        int randrError = 0;
        if (XRRQueryExtension(display, &randrEvents_, &randrError))
            XRRSelectInput(display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        else randrEvents_ = 0;
        XWindowAttributes rootAttributes{};
        XGetWindowAttributes(display, root, &rootAttributes);
        XSelectInput(display, root, rootAttributes.your_event_mask | StructureNotifyMask);
    }
    if (areas.empty()) areas.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});

    // An invisible pointer over the picture (a wallpaper keeps the pointer
    // of whatever takes the input there).
    if (role != WindowRole::background && !blankCursor_) {
        char empty = 0;
        Pixmap blank = XCreateBitmapFromData(display, root, &empty, 1, 1);
        XColor black{};
        blankCursor_ = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
        XFreePixmap(display, blank);
    }
    if (role == WindowRole::saver) {
        // Where the pointer rests now: moving it away from here ends the saver.
        Window rootReturn = 0, child = 0;
        int x = 0, y = 0;
        unsigned int buttons = 0;
        if (XQueryPointer(display, root, &rootReturn, &child, &pointerStartX_, &pointerStartY_, &x, &y, &buttons) ==
            False) {
            pointerStartX_ = pointerStartY_ = 0;
        }
        endOnInput_ = true;
        grabUntil_ = steadySeconds() + 5;
    }

    // The window manager's view of the windows: a saver lies above every
    // other window; a wallpaper below them all, on every workspace, and
    // never in the taskbar or the pager.
    const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    std::vector<Atom> states;
    switch (role) {
    case WindowRole::fullscreen: states = {atom("_NET_WM_STATE_FULLSCREEN")}; break;
    case WindowRole::saver: states = {atom("_NET_WM_STATE_FULLSCREEN"), atom("_NET_WM_STATE_ABOVE")}; break;
    case WindowRole::background:
        states = {atom("_NET_WM_STATE_BELOW"), atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                  atom("_NET_WM_STATE_SKIP_PAGER")};
        break;
    case WindowRole::window: break;
    }
    long mask = StructureNotifyMask | VisibilityChangeMask;
    if (role == WindowRole::fullscreen) mask |= KeyPressMask;
    if (role == WindowRole::saver) mask |= KeyPressMask | ButtonPressMask | PointerMotionMask;
    // A wallpaper takes no input: its input region is empty, so that clicks
    // reach what lies below (the root window, a desktop's icons).
    int fixesEvent = 0, fixesError = 0, fixesMajor = 0, fixesMinor = 0;
    const bool emptyInput = role == WindowRole::background && XFixesQueryExtension(display, &fixesEvent, &fixesError) &&
                            XFixesQueryVersion(display, &fixesMajor, &fixesMinor) && fixesMajor >= 2;

    const Atom fullscreenMonitors = atom("_NET_WM_FULLSCREEN_MONITORS");
    std::vector<unsigned long> windows;
    for (std::size_t index = 0; index < areas.size(); ++index) {
        const MonitorArea& area = areas[index];
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display, screen);
        attributes.event_mask = mask;
        attributes.cursor = Cursor(blankCursor_);
        // A wallpaper is not the window manager's to frame: a frame around
        // it would take the clicks meant for the desktop (the root menu, the
        // wheel's change of workspace). It keeps itself below every window.
        attributes.override_redirect = role == WindowRole::background;
        const unsigned long valueMask = CWBackPixel | CWEventMask | CWOverrideRedirect | (blankCursor_ ? CWCursor : 0);
        Window window = XCreateWindow(display, root, area.x, area.y, unsigned(area.width), unsigned(area.height), 0,
                                      CopyFromParent, InputOutput, CopyFromParent, valueMask, &attributes);
        if (!window) continue;
        // A window manager places a new window where it likes (all of them
        // on the first monitor) unless the position comes from the user;
        // full screen then covers the monitor the window is on.
        XSizeHints placement{};
        placement.flags = USPosition | USSize | PPosition | PSize;
        placement.x = area.x;
        placement.y = area.y;
        placement.width = area.width;
        placement.height = area.height;
        describeWindow(display, window, Atom(deleteAtom_), placement);
        XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
        if (role == WindowRole::background) {
            const Atom desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
            XChangeProperty(display, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&desktop), 1);
            const long everyWorkspace = 0xFFFFFFFF;
            XChangeProperty(display, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&everyWorkspace), 1);
            XWMHints hints{};
            hints.flags = InputHint;
            hints.input = False;  // never the keyboard's focus
            XSetWMHints(display, window, &hints);
            if (emptyInput) {
                XserverRegion nothing = XFixesCreateRegion(display, nullptr, 0);
                XFixesSetWindowShapeRegion(display, window, ShapeInput, 0, 0, nothing);
                XFixesDestroyRegion(display, nothing);
            }
            XMapWindow(display, window);
            XLowerWindow(display, window);  // below the windows already there
        } else {
            XMapRaised(display, window);
        }
        unseen_[window] = steadySeconds();
        if (fromMonitors && role != WindowRole::background) {
            // And for window managers that keep their own idea of it: this
            // window is full screen on that monitor alone (its Xinerama index,
            // which RandR gives in the order of its monitor list).
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = window;
            message.xclient.message_type = fullscreenMonitors;
            message.xclient.format = 32;
            for (int edge = 0; edge < 4; ++edge) message.xclient.data.l[edge] = long(index);
            message.xclient.data.l[4] = 1;  // from an ordinary application
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        }
        if (role == WindowRole::saver && !grabWindow_) grabWindow_ = window;
        if (role == WindowRole::background) wallpapers_.push_back(window);
        windows.push_back(window);
        ours_.push_back(window);
    }
    // A window the manager puts at the very bottom (a "below" layer, a
    // desktop of its own) would be hidden under the wallpaper: the
    // wallpaper goes down again whenever a window is restacked there.
    if (!wallpapers_.empty()) {
        XWindowAttributes rootAttributes{};
        XGetWindowAttributes(display, root, &rootAttributes);
        XSelectInput(display, root, rootAttributes.your_event_mask | SubstructureNotifyMask);
    }
    XSync(display, False);
    for (unsigned long window : windows) trackSize(window);
    return windows;
}

void X11Session::destroyWindows(const std::vector<unsigned long>& windows) {
    Display* display = asDisplay(display_);
    for (unsigned long window : windows) {
        std::erase(ours_, window);
        std::erase(wallpapers_, window);
        if (grabWindow_ == window) grabWindow_ = 0;
        sizes_.erase(window);
        visibility_.erase(window);
        unseen_.erase(window);
        XDestroyWindow(display, Window(window));
    }
    XSync(display, False);
}

bool X11Session::takeMonitorChange() { return std::exchange(monitorsChanged_, false); }

bool X11Session::watchForeignWindow(unsigned long window) {
    Display* display = asDisplay(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, Window(window), &attributes)) return false;
    XSelectInput(display, Window(window), attributes.your_event_mask | StructureNotifyMask | VisibilityChangeMask);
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
    visibility_[window] = std::make_shared<Visibility>(Visibility{attributes.map_state == IsViewable, false});
}

std::optional<bool> X11Session::windowVisible(unsigned long window) const {
    auto found = visibility_.find(window);
    if (found == visibility_.end()) return std::nullopt;
    return found->second->mapped && !found->second->fullyObscured && !*monitorsOff_;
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
    if (!surface) {
        std::optional<unsigned long> child = drawingChild(window);
        if (!child) child = makeDrawingChild(window, device.windowVisuals());
        if (child) surface = device.makeWindowSurface(*child);
    }
    if (!surface) return nullptr;
    if (presenters_->byWindow.count(window)) return nullptr;  // one output per window
    return std::make_unique<WindowOutput>(size->second, visibility_[window], monitorsOff_, scale, std::move(surface),
                                          window, presenters_);
}

std::optional<unsigned long> X11Session::drawingChild(unsigned long window) const {
    auto found = children_.find(window);
    if (found == children_.end()) return std::nullopt;
    return found->second;
}

std::optional<unsigned long> X11Session::makeDrawingChild(unsigned long window,
                                                          const std::vector<unsigned long>& visuals) {
    Display* display = asDisplay(display_);
    auto size = sizes_.find(window);
    if (size == sizes_.end()) return std::nullopt;
    XWindowAttributes parent{};
    if (!XGetWindowAttributes(display, Window(window), &parent)) return std::nullopt;
    for (unsigned long visualId : visuals) {
        XVisualInfo wanted{};
        wanted.visualid = VisualID(visualId);
        wanted.screen = XScreenNumberOfScreen(parent.screen);
        int count = 0;
        XVisualInfo* info = XGetVisualInfo(display, VisualIDMask | VisualScreenMask, &wanted, &count);
        if (!info || count < 1) {
            if (info) XFree(info);
            continue;
        }
        XSetWindowAttributes attributes{};
        attributes.colormap = XCreateColormap(display, Window(window), info->visual, AllocNone);
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;  // a visual unlike the parent's needs its own border
        // Input is the host's: what the child does not select goes on to
        // the window below it.
        attributes.event_mask = StructureNotifyMask;
        const Window child =
            XCreateWindow(display, Window(window), 0, 0, unsigned(std::max(size->second->width, 1)),
                          unsigned(std::max(size->second->height, 1)), 0, info->depth, InputOutput, info->visual,
                          CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        XFree(info);
        if (!child) continue;
        XMapWindow(display, child);
        XSync(display, False);
        children_[window] = child;
        return child;
    }
    return std::nullopt;
}

std::optional<int> X11Session::swapInterval(unsigned long window) const {
    auto found = presenters_->byWindow.find(window);
    if (found == presenters_->byWindow.end()) return std::nullopt;
    return found->second.interval;
}

bool X11Session::handleEvents() {
    Display* display = asDisplay(display_);
    bool quit = false;
    bool monitorsMayDiffer = false;
    const auto setVisibility = [this](Window window, auto change) {
        if (auto found = visibility_.find(window); found != visibility_.end()) change(*found->second);
    };
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case KeyPress: {
            KeySym key = XLookupKeysym(&event.xkey, 0);
            if (endOnInput_ || key == XK_q || key == XK_Q || key == XK_Escape) quit = true;
            break;
        }
        case ButtonPress:
            if (endOnInput_) quit = true;
            break;
        case MotionNotify:
            // Only the pointer really moved away ends the saver: not a window
            // manager's synthetic event, nor a nudge of a few pixels.
            if (endOnInput_ && !event.xmotion.send_event) {
                const long dx = event.xmotion.x_root - pointerStartX_, dy = event.xmotion.y_root - pointerStartY_;
                if (dx * dx + dy * dy > long(kSaverMotionPixels) * kSaverMotionPixels) quit = true;
            }
            break;
        case ClientMessage:
            if (Atom(event.xclient.data.l[0]) == Atom(deleteAtom_)) quit = true;
            break;
        case DestroyNotify:
            if (std::find(foreign_.begin(), foreign_.end(), event.xdestroywindow.window) != foreign_.end() ||
                std::find(ours_.begin(), ours_.end(), event.xdestroywindow.window) != ours_.end())
                quit = true;
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == DefaultRootWindow(display) && randrEvents_ >= 0) monitorsMayDiffer = true;
            // Another window restacked to the bottom, below a wallpaper.
            if (event.xconfigure.event != event.xconfigure.window && event.xconfigure.above == 0 &&
                !wallpapers_.empty() &&
                std::find(wallpapers_.begin(), wallpapers_.end(), event.xconfigure.window) == wallpapers_.end()) {
                wallpapersToLower_ = true;
                break;
            }
            if (auto size = sizes_.find(event.xconfigure.window); size != sizes_.end())
                *size->second = {event.xconfigure.width, event.xconfigure.height};
            if (auto child = children_.find(event.xconfigure.window); child != children_.end())
                XResizeWindow(display, Window(child->second), unsigned(std::max(event.xconfigure.width, 1)),
                              unsigned(std::max(event.xconfigure.height, 1)));
            break;
        case MapNotify: setVisibility(event.xmap.window, [](Visibility& v) { v.mapped = true; }); break;
        case UnmapNotify: setVisibility(event.xunmap.window, [](Visibility& v) { v.mapped = false; }); break;
        case VisibilityNotify:
            setVisibility(event.xvisibility.window, [&event](Visibility& v) {
                v.fullyObscured = event.xvisibility.state == VisibilityFullyObscured;
            });
            break;
        default:
            if (randrEvents_ > 0 &&
                (event.type == randrEvents_ + RRScreenChangeNotify || event.type == randrEvents_ + RRNotify)) {
                XRRUpdateConfiguration(&event);
                monitorsMayDiffer = true;
            }
            break;
        }
    }
    if (monitorsMayDiffer) {
        std::vector<MonitorArea> areas = monitorAreas(display_);
        if (areas != monitors_) {
            monitors_ = std::move(areas);
            monitorsChanged_ = true;
        }
    }
    // At most twice a second, so that two programs that both keep their
    // window at the bottom do not take turns without end.
    if (wallpapersToLower_ && steadySeconds() - wallpapersLoweredAt_ >= 0.5) {
        for (unsigned long wallpaper : wallpapers_) XLowerWindow(display, Window(wallpaper));
        wallpapersLoweredAt_ = steadySeconds();
        wallpapersToLower_ = false;
    }
    if (endOnInput_ && !quit) grabInput();
    mapUnseenAgain();
    checkMonitorPower();
    return quit;
}

void X11Session::mapUnseenAgain() {
    constexpr double kMapAgainAfter = 0.5;
    Display* display = asDisplay(display_);
    const double now = steadySeconds();
    for (auto it = unseen_.begin(); it != unseen_.end();) {
        const auto found = visibility_.find(it->first);
        if (found == visibility_.end() || found->second->mapped) {
            it = unseen_.erase(it);
            continue;
        }
        if (now - it->second >= kMapAgainAfter) {
            const Window window = Window(it->first);
            XMapWindow(display, window);
            if (std::find(wallpapers_.begin(), wallpapers_.end(), it->first) != wallpapers_.end())
                XLowerWindow(display, window);
            else XRaiseWindow(display, window);
            it->second = now;
        }
        ++it;
    }
}

void X11Session::grabInput() {
    if ((keyboardGrabbed_ && pointerGrabbed_) || !grabWindow_ || steadySeconds() > grabUntil_) return;
    // A grab needs the window viewable: under a window manager that is some
    // time after it was mapped, so ask again each time until it is.
    auto found = visibility_.find(grabWindow_);
    if (found == visibility_.end() || !found->second->mapped) return;
    Display* display = asDisplay(display_);
    if (!keyboardGrabbed_)
        keyboardGrabbed_ =
            XGrabKeyboard(display, Window(grabWindow_), True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!pointerGrabbed_)
        pointerGrabbed_ =
            XGrabPointer(display, Window(grabWindow_), True, ButtonPressMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, 0, Cursor(blankCursor_), CurrentTime) == GrabSuccess;
}

void X11Session::checkMonitorPower() {
    if (!canAskPower_) return;
    const double now = steadySeconds();
    if (powerAskedAt_ >= 0 && now - powerAskedAt_ < 1) return;
    powerAskedAt_ = now;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (DPMSInfo(asDisplay(display_), &level, &enabled)) *monitorsOff_ = enabled && level != DPMSModeOn;
}

void X11Session::waitForEvents(double seconds) {
    Display* display = asDisplay(display_);
    XFlush(display);
    if (XEventsQueued(display, QueuedAlready) > 0 || !(seconds > 0)) return;
    timespec timeout;
    timeout.tv_sec = time_t(seconds);
    timeout.tv_nsec = long((seconds - double(timeout.tv_sec)) * 1e9);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ppoll(&connection, 1, &timeout, nullptr);
}

double viewScale(std::optional<double> option, std::optional<int> gdkScale) {
    if (option) return *option;
    if (gdkScale) return *gdkScale;
    return 1;
}

}  // namespace orielux
