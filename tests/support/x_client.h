// SPDX-License-Identifier: MIT
#pragma once
// Test support: a connection to the test's X server, to make windows, read
// their pixels back and set up monitors. Xlib stays inside x_client.cpp
// (its macros clash with GoogleTest's names).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orielux::testing_support {

// A window's pixels, read back from the server.
struct Capture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first

    // Mean brightness (0..255, the mean of R, G and B) of a region given in
    // fractions of the width and height.
    double brightness(double x0 = 0, double y0 = 0, double x1 = 1, double y1 = 1) const;
    bool operator==(const Capture&) const = default;
};

struct WindowArea {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class XClient {
public:
    // nullptr when the display cannot be opened.
    static std::unique_ptr<XClient> open(const std::string& display);
    ~XClient();

    // A mapped window with a background of that colour (0xRRGGBB), at the
    // top left of the screen, titled `title` when it is not empty.
    unsigned long makeWindow(int width, int height, std::uint32_t colour = 0, const std::string& title = {});
    // The same with a depth-32 TrueColor visual (with alpha), as xscreensaver
    // hands out when its GL visual finder is not installed; nullopt when the
    // server has no such visual.
    std::optional<unsigned long> makeWindowOfDepth32(int width, int height);
    // The window's children, bottom first.
    std::vector<unsigned long> children(unsigned long window);
    void destroyWindow(unsigned long window);
    void mapWindow(unsigned long window);
    void unmapWindow(unsigned long window);
    void resizeWindow(unsigned long window, int width, int height);
    unsigned long rootWindow() const;
    // The window's pixels; nullopt when it does not exist.
    std::optional<Capture> capture(unsigned long window);
    // Replaces the screen's monitors by these areas (RandR 1.5 monitors);
    // false when the server cannot.
    bool setMonitors(const std::vector<WindowArea>& areas);
    // The mapped top-level windows titled `name`, in root coordinates; under
    // a window manager, the clients inside its frames.
    std::vector<WindowArea> windowsNamed(const std::string& name);

    // What a window says of itself to window managers; absent parts empty.
    struct Identity {
        std::string name;           // WM_NAME
        std::string instance;       // WM_CLASS, first part
        std::string className;      // WM_CLASS, second part
        std::optional<long> pid;    // _NET_WM_PID
        std::string clientMachine;  // WM_CLIENT_MACHINE
    };
    Identity identity(unsigned long window);
    // Takes the requests to map top-level windows, as a window manager
    // does (false when another client already takes them), and the windows
    // that asked since the last call, oldest first. The client's own
    // mapWindow is not redirected.
    bool redirectMapRequests();
    std::vector<unsigned long> mapRequests();
    // The name of the EWMH window manager running on the screen; nullopt
    // while there is none.
    std::optional<std::string> windowManager();
    // The names of the atoms in a window's property of atoms (such as
    // _NET_WM_STATE); empty when it has none.
    std::vector<std::string> atomNames(unsigned long window, const std::string& property);
    // A window's CARDINAL property (one value); nullopt when it has none.
    std::optional<long> cardinal(unsigned long window, const std::string& property);

    // Whether another client holds the keyboard: a grab of our own is
    // refused as already grabbed.
    bool keyboardGrabbedElsewhere();
    // Input as if from the devices (XTest): false when the server has no
    // XTest. Each is sent at once.
    bool movePointer(int x, int y);    // to root coordinates
    bool pressKey();                   // presses and releases the space bar
    bool pressButton(int button = 1);  // presses and releases a button (4, 5: the wheel)
    // The pointer's position in root coordinates.
    std::optional<std::pair<int, int>> pointer();
    // The top-level window that takes the pointer's input where it is now
    // (the root window's child under it, as input regions decide); 0 for
    // the root window itself.
    unsigned long windowTakingPointer();

private:
    XClient() = default;
    void* display_ = nullptr;
};

}  // namespace orielux::testing_support
