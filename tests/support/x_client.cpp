// SPDX-License-Identifier: MIT
#include "support/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#if ORIELUX_HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif

#include <algorithm>

namespace orielux::testing_support {
namespace {

// Drives an X server for the tests through Xlib: it makes and changes windows, reads back their
// pixels and properties, replaces the monitor layout and fakes input. An XClient owns one
// connection, kept as void* and cast back by asDisplay, which open() makes and the destructor
// closes. Window changes and faked input end with XSync, so the server has processed them on
// return. The Xlib error handler is shared by the whole process: open() installs one that swallows
// errors, so failures show only in return values, and redirectMapRequests() swaps in another for a
// moment. mapRequests() finds requests only after that call has succeeded.
Display* asDisplay(void* display) { return static_cast<Display*>(display); }
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The upper bounds are at least one past the lower ones, so a region too thin for a pixel still
// averages one and the division has no zero: at width 640, x0 = x1 = 0.5 gives columns 320 up to
// 321. Indexes are not checked, so the fractions must select pixels inside a capture that is not
// empty.
double Capture::brightness(double x0, double y0, double x1, double y1) const {
    const int left = int(x0 * width), right = std::max(left + 1, int(x1 * width));
    const int top = int(y0 * height), bottom = std::max(top + 1, int(y1 * height));
    double sum = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint32_t p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // The three channels are added as they are and divided by 3 with the area below, so a
            // region of pure red, 0xFF0000, gives 255 / 3 = 85.
            sum += double((p >> 16) & 0xff) + double((p >> 8) & 0xff) + double(p & 0xff);
        }
    return sum / (3.0 * double(right - left) * double(bottom - top));
}

std::unique_ptr<XClient> XClient::open(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return nullptr;
    // Xlib's default handler ends the process on any protocol error, such as a request for a
    // window just destroyed. This one stays in place for all connections.
    XSetErrorHandler(ignoreErrors);  // windows the saver makes may vanish under us
    std::unique_ptr<XClient> client(new XClient());
    client->display_ = connection;
    return client;
}

XClient::~XClient() {
    if (display_) XCloseDisplay(asDisplay(display_));
}

void XClient::resizeWindow(unsigned long window, int width, int height) {
    XResizeWindow(asDisplay(display_), Window(window), unsigned(width), unsigned(height));
    // XSync waits until the server has handled the resize. False keeps the events already queued,
    // so that a later mapRequests() still finds them.
    XSync(asDisplay(display_), False);
}

unsigned long XClient::rootWindow() const { return DefaultRootWindow(asDisplay(display_)); }

unsigned long XClient::makeWindow(int width, int height, std::uint32_t colour, const std::string& title) {
    Display* display = asDisplay(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;  // the test servers are TrueColor, 24 bits
    // CopyFromParent takes the root's depth and visual, so the colour is a pixel value in the root
    // window's format.
    Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    // The title is set before the window is mapped, so whoever sees it appear can already read its
    // name.
    if (!title.empty()) XStoreName(display, window, title.c_str());
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

std::optional<unsigned long> XClient::makeWindowOfDepth32(int width, int height) {
    Display* display = asDisplay(display_);
    XVisualInfo info{};
    // Without a 32-bit TrueColor visual nothing has been created yet, so there is nothing to
    // release.
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info)) return std::nullopt;
    XSetWindowAttributes attributes{};
    // A window whose depth differs from its parent's cannot inherit the colormap or the border
    // pixmap: the server would answer BadMatch. So both are given explicitly, the border pixel
    // even though the border is 0 wide.
    attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), info.visual, AllocNone);
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), 0, 32,
                                  InputOutput, info.visual, CWColormap | CWBackPixel | CWBorderPixel, &attributes);
    if (!window) return std::nullopt;
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

std::vector<unsigned long> XClient::children(unsigned long window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> found;
    // XQueryTree lists the children in stacking order, bottom first, and the copy keeps it. A
    // failed query gives an empty list, the same as a window without children.
    if (XQueryTree(asDisplay(display_), Window(window), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) found.push_back(children[i]);
        if (children) XFree(children);
    }
    return found;
}

void XClient::mapWindow(unsigned long window) {
    // Raising matters for a window that was unmapped and is shown again: it comes back above its
    // siblings.
    XMapRaised(asDisplay(display_), Window(window));
    XSync(asDisplay(display_), False);
}

void XClient::unmapWindow(unsigned long window) {
    XUnmapWindow(asDisplay(display_), Window(window));
    XSync(asDisplay(display_), False);
}

void XClient::destroyWindow(unsigned long window) {
    XDestroyWindow(asDisplay(display_), Window(window));
    XSync(asDisplay(display_), False);
}

std::optional<Capture> XClient::capture(unsigned long window) {
    Display* display = asDisplay(display_);
    XWindowAttributes attributes;
    // The current size is asked for first, since XGetImage takes an explicit rectangle and fails
    // when it reaches outside the window.
    if (!XGetWindowAttributes(display, Window(window), &attributes)) return std::nullopt;
    XImage* image = XGetImage(display, Window(window), 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    // XGetImage also fails for a window that is not viewable, so nullopt can mean unmapped as well
    // as gone.
    if (!image) return std::nullopt;
    Capture result;
    result.width = attributes.width;
    result.height = attributes.height;
    result.pixels.reserve(std::size_t(result.width) * std::size_t(result.height));
    // XGetPixel hides the image's byte order and row padding. The mask drops the top byte, so
    // 0xFF102030 from a depth-32 window is stored as 0x102030, as a depth-24 window would give it.
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            result.pixels.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xffffffu);
    // This frees the pixel data together with the image structure.
    XDestroyImage(image);
    return result;
}

// Removes the monitors set earlier, adds one for each area and then counts what the server
// reports. The window field of the areas is not used.
bool XClient::setMonitors(const std::vector<WindowArea>& areas) {
    Display* display = asDisplay(display_);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Monitor objects came with RandR 1.5: version 1.4 is turned down, 1.5 and 2.0 pass.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) || major < 1 ||
        (major == 1 && minor < 5))
        return false;
    const Window root = DefaultRootWindow(display);
    // The server's own monitor follows its output: it goes when a monitor of
    // ours takes that output over (the first one), as xrandr --setmonitor does.
    RROutput output = 0;
    if (XRRScreenResources* resources = XRRGetScreenResources(display, root)) {
        if (resources->noutput > 0) output = resources->outputs[0];
        XRRFreeScreenResources(resources);
    }
    int count = 0;
    // Automatic monitors are the server's own and are left alone; the others, such as those of an
    // earlier call, would otherwise add to the final count.
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, False, &count)) {
        for (int i = 0; i < count; ++i)
            if (!monitors[i].automatic) XRRDeleteMonitor(display, root, monitors[i].name);
        XRRFreeMonitors(monitors);
    }
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const bool takesOutput = i == 0 && output != 0;
        // The number passed here reserves the slots of the outputs array, so outputs[0] may be
        // written only when it is 1. Monitors after the first have no output.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, takesOutput ? 1 : 0);
        if (!monitor) return false;
        if (takesOutput) monitor->outputs[0] = output;
        const std::string name = "TEST-" + std::to_string(i);
        monitor->name = XInternAtom(display, name.c_str(), False);
        monitor->primary = i == 0;
        monitor->automatic = False;
        monitor->x = areas[i].x;
        monitor->y = areas[i].y;
        monitor->width = areas[i].width;
        monitor->height = areas[i].height;
        // The physical size is in millimetres; four pixels to each gives 1280 pixels a width of
        // 320 mm, about 102 dpi.
        monitor->mwidth = areas[i].width / 4;
        monitor->mheight = areas[i].height / 4;
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
    }
    // Errors from XRRSetMonitor are swallowed by the handler, so success is judged by asking the
    // server again and comparing the number of active monitors with the number of areas.
    XSync(display, False);
    count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors) XRRFreeMonitors(monitors);
    return count == int(areas.size());
}

namespace {

// The viewable windows titled name among window's children, and (frames of
// a window manager) their children.
void findNamed(Display* display, Window window, const std::string& name, int depth, std::vector<WindowArea>& found) {
    // Searches depth first; the calls start at depth 0 and recurse while depth is below 3, so
    // windows up to four levels under the starting one are looked at.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A child may vanish between the query and this call, which then fails and skips it. One
        // that is not viewable is skipped with all below it, as none of those can be viewable
        // either.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        char* title = nullptr;
        bool named = false;
        if (XFetchName(display, children[i], &title) && title) {
            named = name == title;
            XFree(title);
        }
        if (named) {
            int x = 0, y = 0;
            Window child = 0;
            // The attributes give a position relative to the parent, which may be a frame, so the
            // window's own origin is translated to root coordinates. A window that matches is not
            // searched further.
            XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
            found.push_back({children[i], x, y, attributes.width, attributes.height});
        } else if (depth < 3) {
            findNamed(display, children[i], name, depth + 1, found);
        }
    }
    if (children) XFree(children);
}

std::string textProperty(Display* display, Window window, Atom property) {
    XTextProperty text{};
    if (!XGetTextProperty(display, window, &text, property) || !text.value) return {};
    // The length comes from nitems, not from a terminating zero, so the whole value is copied. A
    // missing property gives an empty string.
    std::string value(reinterpret_cast<const char*>(text.value), text.nitems);
    XFree(text.value);
    return value;
}

// Reads one 32-bit item from the start of the property. A longer list still gives its first item,
// since count holds only the items returned; another type or format gives nullopt.
std::optional<long> cardinalProperty(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actualType, &format,
                           &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<long> value;
    // Xlib hands over format 32 items as longs, even where a long has 64 bits, so the data must be
    // read through a long pointer.
    if (actualType == type && format == 32 && count == 1) value = *reinterpret_cast<long*>(data);
    XFree(data);
    return value;
}

}  // namespace

std::vector<WindowArea> XClient::windowsNamed(const std::string& name) {
    Display* display = asDisplay(display_);
    std::vector<WindowArea> found;
    findNamed(display, DefaultRootWindow(display), name, 0, found);
    return found;
}

XClient::Identity XClient::identity(unsigned long window) {
    Display* display = asDisplay(display_);
    Identity identity;
    identity.name = textProperty(display, Window(window), XA_WM_NAME);
    identity.clientMachine = textProperty(display, Window(window), XA_WM_CLIENT_MACHINE);
    XClassHint hint{};
    if (XGetClassHint(display, Window(window), &hint)) {
        if (hint.res_name) identity.instance = hint.res_name;
        if (hint.res_class) identity.className = hint.res_class;
        // XGetClassHint allocates the two strings separately and leaves them to the caller, so
        // each is freed after its copy.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    identity.pid = cardinalProperty(display, Window(window), "_NET_WM_PID", XA_CARDINAL);
    return identity;
}

namespace {
// Xlib error handlers are plain functions without a user argument, so the refusal reaches
// redirectMapRequests() through this variable.
bool gRedirectRefused = false;
int noteRefusal(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) gRedirectRefused = true;
    return 0;
}
}  // namespace

bool XClient::redirectMapRequests() {
    Display* display = asDisplay(display_);
    // Errors of earlier requests are drained to the old handler first, so that the flag, cleared
    // next, tells only of the selection below.
    XSync(display, False);
    gRedirectRefused = false;
    const auto previous = XSetErrorHandler(noteRefusal);
    // The server lets one client at a time select this mask on a window and answers a second one
    // with BadAccess. The call replaces the event mask this connection had on the root.
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
    // The refusal arrives asynchronously; without this wait the handler would be put back before
    // the error came in, and the result would be true.
    XSync(display, False);
    XSetErrorHandler(previous);
    return !gRedirectRefused;
}

std::vector<unsigned long> XClient::mapRequests() {
    Display* display = asDisplay(display_);
    std::vector<unsigned long> windows;
    // The round trip brings in requests the server has already passed on. The loop then empties
    // the queue and drops events of other types, so the next call starts afresh.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) windows.push_back(event.xmaprequest.window);
    }
    return windows;
}

std::optional<std::string> XClient::windowManager() {
    Display* display = asDisplay(display_);
    // An EWMH window manager puts the id of a window of its own in this root property, and its
    // name on that window.
    const auto check = cardinalProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check) return std::nullopt;
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length counts 32-bit units, so up to 256 bytes of the name are read. When the name is
    // missing or of another type the result is an empty string, not nullopt: only a missing check
    // property means that no manager runs.
    if (XGetWindowProperty(display, Window(*check), XInternAtom(display, "_NET_WM_NAME", False), 0, 64, False, utf8,
                           &actualType, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name;
}

std::optional<long> XClient::cardinal(unsigned long window, const std::string& property) {
    Display* display = asDisplay(display_);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, property.c_str(), False), 0, 1, False,
                           XA_CARDINAL, &actualType, &format, &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<long> value;
    // A property holding 0 gives 0, which callers can tell from the nullopt of a missing one.
    if (actualType == XA_CARDINAL && format == 32 && count == 1) value = *reinterpret_cast<const long*>(data);
    XFree(data);
    return value;
}

std::vector<std::string> XClient::atomNames(unsigned long window, const std::string& property) {
    Display* display = asDisplay(display_);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    // At most 64 atoms are read; any after them are left out without notice.
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, property.c_str(), False), 0, 64, False,
                           XA_ATOM, &actualType, &format, &count, &after, &data) != Success ||
        !data)
        return names;
    if (actualType == XA_ATOM && format == 32) {
        // Atom is an unsigned long, which matches the way Xlib lays out format 32 items.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(display, atoms[i]);
            if (name) {
                names.emplace_back(name);
                XFree(name);
            }
        }
    }
    XFree(data);
    return names;
}

// Probes by trying a grab of its own: success means nobody else held the keyboard, and the grab is
// given up at once. Other refusals, such as a frozen keyboard, count as not grabbed. The XSync
// makes sure the release has taken effect before other clients try.
bool XClient::keyboardGrabbedElsewhere() {
    Display* display = asDisplay(display_);
    const int status =
        XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return status == AlreadyGrabbed;
}

std::optional<std::pair<int, int>> XClient::pointer() {
    Display* display = asDisplay(display_);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    // The query fails when the pointer is on another screen than this root.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &buttons))
        return std::nullopt;
    return std::pair{x, y};
}

unsigned long XClient::windowTakingPointer() {
    Display* display = asDisplay(display_);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    // The result needs no check: child stays 0 when the query fails, the same answer as for the
    // bare root.
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &buttons);
    return child;
}

#if ORIELUX_HAVE_XTEST
namespace {

bool hasXTest(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
}

}  // namespace

bool XClient::movePointer(int x, int y) {
    Display* display = asDisplay(display_);
    if (!hasXTest(display)) return false;
    // For XTest the last argument is a delay in milliseconds, and CurrentTime is 0, so the event
    // is sent without waiting.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    return true;
}

bool XClient::pressKey() {
    Display* display = asDisplay(display_);
    if (!hasXTest(display)) return false;
    // XTest takes key codes, which depend on the server's keyboard mapping, so the space bar is
    // looked up each time.
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    XTestFakeKeyEvent(display, space, True, CurrentTime);
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XSync(display, False);
    return true;
}

bool XClient::pressButton(int button) {
    Display* display = asDisplay(display_);
    if (!hasXTest(display)) return false;
    XTestFakeButtonEvent(display, unsigned(button), True, CurrentTime);
    // The release follows in the same call, so no button stays down to affect later tests.
    XTestFakeButtonEvent(display, unsigned(button), False, CurrentTime);
    XSync(display, False);
    return true;
}
#else
// Built without XTest, these give the same answer as a server that lacks the extension, so callers
// need only one check.
bool XClient::movePointer(int, int) { return false; }
bool XClient::pressKey() { return false; }
bool XClient::pressButton(int) { return false; }
#endif

}  // namespace orielux::testing_support
