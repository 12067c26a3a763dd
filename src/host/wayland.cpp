// SPDX-License-Identifier: MIT
// Sections: >>state (outputs, surfaces, seats), >>output (the view's side of
// a surface), >>listeners (what the compositor tells us), >>surfaces (making
// and letting go), >>session, >>loop.
#include "host/wayland.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/queue.h"
#include "fractional-scale-client-protocol.h"
#include "host/connection_watch.h"
#include "host/pacing.h"
#include "host/process.h"
#include "layer-shell-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace orielux {

// >>state

namespace {

// Said on standard error when the compositor's connection goes.
constexpr const char* kCompositorGone = "orielux: the Wayland compositor closed the connection\n";

struct Surface;

// One output global, made in global() and freed in sweep(). Its address is the data of its
// listener, so it lives behind a unique_ptr: the vector of outputs may grow and move its elements,
// but the Output itself must stay where it is.
struct Output {
    WaylandSession::State* session = nullptr;
    std::uint32_t name = 0;  // the registry's name of the global
    wl_output* output = nullptr;
    std::uint32_t version = 0;
    // Kept at 1 or more by outputScale(). Surfaces don't read it as it changes: outputDone()
    // copies it to them once the output's description is complete.
    int scale = 1;      // whole-number scale, as the output last said
    bool done = false;  // its first description is complete
    // Set by globalRemove() and acted on in sweep(), so events still queued for the output in the
    // same dispatch find a live object.
    bool gone = false;
};

// One seat global, held at a stable address for its listener as an Output is. The keyboard and
// pointer are null while the seat lacks that capability, and seatCaps() keeps them in step with
// it.
struct Seat {
    WaylandSession::State* session = nullptr;
    std::uint32_t name = 0;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    bool gone = false;
};

// What a surface's output reads every frame: its size and scale, and
// whether the compositor wants a frame now.
struct SurfaceShape {
    int width = 0, height = 0;  // surface units, as last configured
    int wholeScale = 1;         // the output's (or, for a window, the largest of the outputs it is on)
    int fractionalScale = 0;    // 120ths, as the compositor prefers; 0: none said
    // Set by present() and cleared by frameDone(). While it is set, visible() is false and run()
    // leaves the surface out of the frame.
    bool waiting = false;       // a frame callback is outstanding
    // Marks the surface for sweep(). It is set when the compositor closes a layer surface or when
    // the surface's output is removed.
    bool closed = false;
};

// Everything that belongs to one wl_surface. Its address is the data of its listeners and of the
// frame callback, so it must not move, and destroySurface() has to destroy those objects before
// the memory goes. Either layer is set, or xdgSurface and toplevel are, depending on
// State::layered.
struct Surface {
    WaylandSession::State* session = nullptr;
    std::uint32_t outputName = 0;  // 0: a window, on no output of its own
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    wl_egl_window* eglWindow = nullptr;
    wl_callback* frame = nullptr;
    std::vector<wl_output*> entered;  // the outputs it is shown on (a window)
    // Shared with the WaylandOutput inside the view: the listeners write it, and the drawing side
    // reads the latest values at its next frame.
    std::shared_ptr<SurfaceShape> shape = std::make_shared<SurfaceShape>();
    int pendingWidth = 0, pendingHeight = 0;  // a toplevel's size until its configure is acknowledged
    // The first configure makes the EGL window and the view. Later ones change just the shape, and
    // present() resizes the buffer to match.
    bool configured = false;
    // Null until the first configure, and still null if no EGL surface could be made, so users
    // check it first.
    std::shared_ptr<SaverView> view;
};

// A keymap and the state of its keyboard, for telling which key a code is.
class KeyReader {
public:
    // Returns null if any stage fails. The half-built reader is then freed by its unique_ptr,
    // which is why the destructor tests each pointer before letting it go.
    static std::unique_ptr<KeyReader> fromText(const char* text, std::size_t size) {
        auto reader = std::unique_ptr<KeyReader>(new KeyReader());
        reader->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!reader->context_) return nullptr;
        // The text ends with a NUL the size counts.
        reader->keymap_ = xkb_keymap_new_from_buffer(reader->context_, text, strnlen(text, size),
                                                     XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!reader->keymap_) return nullptr;
        reader->state_ = xkb_state_new(reader->keymap_);
        if (!reader->state_) return nullptr;
        return reader;
    }
    ~KeyReader() {
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        if (context_) xkb_context_unref(context_);
    }
    // q, Q or Escape; code as the compositor sends it (evdev).
    bool quits(std::uint32_t code) const {
        // XKB key codes are the evdev codes plus 8: Escape is 1 in evdev and 9 here. The modifiers
        // listener feeds nothing into state_, so the symbol is the one the key gives with no
        // modifier held, and Shift with q still reads as q.
        const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state_, code + 8);
        return symbol == XKB_KEY_q || symbol == XKB_KEY_Q || symbol == XKB_KEY_Escape;
    }

private:
    KeyReader() = default;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

}  // namespace

// What the listeners, the surfaces and the loop share. Listeners mostly record facts here (ended,
// closed, gone, a new size), and run() acts on them between dispatches. The proxies bound in
// global() stay null if the compositor doesn't offer them, so open() and start() check those they
// can't do without.
struct WaylandSession::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalManager = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<std::unique_ptr<Seat>> seats;
    std::vector<std::unique_ptr<Surface>> surfaces;
    std::unique_ptr<ConnectionWatch> watch;

    WindowRole role = WindowRole::window;
    bool started = false;
    bool layered = false;           // the role's surfaces are layer surfaces
    // Not owned. It is set in start(), and run() dereferences it without a check, so start() must
    // have succeeded first and the driver must outlive the loop.
    FrameDriver* driver = nullptr;  // makes the views and draws their frames
    std::shared_ptr<Device> device;
    std::optional<double> scale;
    bool ended = false;
    // A configure listener has no way to return an error, so surfaceConfigured() leaves it here
    // and run() turns it into exit status 1.
    bool failed = false;  // a surface could not be drawn on

    // One reader for all seats: a keymap from any keyboard replaces it. Null means there is no
    // usable keymap, and key() falls back to fixed codes.
    std::unique_ptr<KeyReader> keys;  // the last keymap a keyboard sent

    // The saver's pointer: where it was first seen, on which surface.
    wl_surface* pointerSurface = nullptr;
    double pointerX = 0, pointerY = 0;

    bool endsOnAnyInput() const { return role == WindowRole::saver; }
    // Null for a surface that isn't in the list, which pointerEnter() uses to ignore events for
    // surfaces already let go.
    Surface* surfaceOf(wl_surface* surface) {
        for (auto& s : surfaces)
            if (s->surface == surface) return s.get();
        return nullptr;
    }
    // Null once the output has been swept, so a stale wl_output pointer can be looked up without
    // being dereferenced.
    Output* outputOf(wl_output* output) {
        for (auto& o : outputs)
            if (o->output == output) return o.get();
        return nullptr;
    }
    void makeSurface(Output* output);
    void surfaceConfigured(Surface& surface, int width, int height);
    void destroySurface(Surface& surface);
    void sweep();
};

namespace {

// >>output

// The pixel size of a surface of that shape: its size times the
// compositor's scale (fractional, rounded, where said).
std::pair<int, int> pixelSize(const SurfaceShape& shape) {
    if (shape.fractionalScale > 0) {
        // The compositor counts scale in 120ths: 150 is 1.25, so a surface of 1366 by 768 gets
        // 1707.5 by 960, rounded to 1708 by 960 pixels. Halves round away from zero.
        const double k = shape.fractionalScale / 120.0;
        return {int(std::lround(shape.width * k)), int(std::lround(shape.height * k))};
    }
    return {shape.width * shape.wholeScale, shape.height * shape.wholeScale};
}

double compositorScale(const SurfaceShape& shape) {
    return shape.fractionalScale > 0 ? shape.fractionalScale / 120.0 : double(shape.wholeScale);
}

// A callback fires once and is then spent, so it is destroyed here and the pointer cleared.
// Otherwise destroySurface() would destroy it a second time.
void frameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* surface = static_cast<Surface*>(data);
    wl_callback_destroy(callback);
    surface->frame = nullptr;
    surface->shape->waiting = false;
}
const wl_callback_listener kFrameListener = {frameDone};

// A surface as a view sees it. The picture fills the surface's pixels, as
// on X11 a window's: -scale only changes how many points they count for.
class WaylandOutput : public ViewOutput {
public:
    WaylandOutput(Surface* surface, std::unique_ptr<WindowSurface> egl, std::optional<double> pointScale)
        : surface_(surface), shape_(surface->shape), egl_(std::move(egl)), pointScale_(pointScale) {}

    // The size in points: pixels divided by the scale in use. At a compositor scale of 1.5, a
    // surface of 1280 by 720 has 1920 by 1080 pixels and measures 1280 by 720 points. With a point
    // scale of 2 given instead, the same pixels count as 960 by 540 points.
    Size bounds() const override {
        const auto [w, h] = pixelSize(*shape_);
        const double k = pixelScale();
        return {w / k, h / k};
    }

    double pixelScale() const override { return pointScale_.value_or(compositorScale(*shape_)); }

    // The compositor sends a frame callback only while it shows the
    // surface: a covered wallpaper or a sleeping output costs nothing.
    bool visible() const override { return !shape_->waiting && !shape_->closed && shape_->width > 0; }

    // One texture is kept and handed out again while the size stays the same, so its earlier
    // contents may still be in it. A new size replaces it.
    std::shared_ptr<Texture> nextDrawable(Device& device, int width, int height) override {
        if (!drawable_ || drawable_->width() != width || drawable_->height() != height)
            drawable_ = device.makeTexture(PixelFormat::bgra8Unorm, width, height);
        return drawable_;
    }

    void present(CommandBuffer& commandBuffer, Texture& drawable) override {
        Surface& s = *surface_;
        const auto [w, h] = pixelSize(*shape_);
        // The remembered size starts at 0 by 0, so the first frame with a real size sets the EGL
        // window's too. After that the resize call is made just when a configure or a scale change
        // has altered the pixel size.
        if (w != bufferWidth_ || h != bufferHeight_) {
            wl_egl_window_resize(s.eglWindow, w, h, 0, 0);
            bufferWidth_ = w;
            bufferHeight_ = h;
        }
        // The buffer's pixels against the surface's size: a viewport for a
        // fractional scale, else the whole-number buffer scale. Both apply
        // at the commit of the swap.
        if (shape_->fractionalScale > 0 && s.viewport) {
            // With a viewport the destination size does the scaling, so the buffer scale has to be
            // back at 1, or the two would both apply. The applied values are remembered here so
            // that unchanged state isn't sent with each frame.
            if (appliedBufferScale_ != 1) wl_surface_set_buffer_scale(s.surface, appliedBufferScale_ = 1);
            if (viewportWidth_ != shape_->width || viewportHeight_ != shape_->height) {
                viewportWidth_ = shape_->width;
                viewportHeight_ = shape_->height;
                wp_viewport_set_destination(s.viewport, viewportWidth_, viewportHeight_);
            }
        } else {
            // A destination of -1 by -1 unsets the viewport, so the surface's size follows the
            // buffer and its whole-number scale again.
            if (viewportWidth_ != -1 && s.viewport) wp_viewport_set_destination(s.viewport, -1, -1);
            viewportWidth_ = viewportHeight_ = -1;
            if (appliedBufferScale_ != shape_->wholeScale)
                wl_surface_set_buffer_scale(s.surface, appliedBufferScale_ = shape_->wholeScale);
        }
        // The frame request is part of the surface's pending state and takes effect with the next
        // commit, so it must come before the swap. Asked for afterwards, it would wait on a commit
        // that isn't due until the callback itself lets a frame through, and drawing would stop.
        s.frame = wl_surface_frame(s.surface);
        wl_callback_add_listener(s.frame, &kFrameListener, &s);
        shape_->waiting = true;
        commandBuffer.present(*egl_, drawable);
    }

private:
    Surface* surface_;  // outlives the output: the surface lets its view go first
    std::shared_ptr<SurfaceShape> shape_;
    std::unique_ptr<WindowSurface> egl_;
    std::optional<double> pointScale_;
    std::shared_ptr<Texture> drawable_;
    int bufferWidth_ = 0, bufferHeight_ = 0;
    int viewportWidth_ = -1, viewportHeight_ = -1;
    int appliedBufferScale_ = 1;
};

// >>listeners

void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {}
void outputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
// Stores the factor alone. The surfaces get it in outputDone(), when the whole set of changes has
// arrived.
void outputScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}
void outputText(void*, wl_output*, const char*) {}
void outputDone(void* data, wl_output*);
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputText, outputText};

// A window's whole-number scale: the largest of the outputs it is on.
void rescaleWindow(Surface& surface) {
    // A surface made for an output takes that output's scale in makeSurface() and outputDone(), so
    // it is left alone here.
    if (surface.outputName != 0) return;
    int scale = 1;
    // On outputs of scale 1 and 2 the window is drawn at 2, so it is sharp on the finer one and
    // scaled down on the other. Outputs that are no longer known are skipped, and with none left
    // the scale is 1.
    for (wl_output* output : surface.entered)
        if (Output* known = surface.session->outputOf(output)) scale = std::max(scale, known->scale);
    surface.shape->wholeScale = scale;
}

void surfaceEnter(void* data, wl_surface*, wl_output* output) {
    auto* surface = static_cast<Surface*>(data);
    surface->entered.push_back(output);
    rescaleWindow(*surface);
}
void surfaceLeave(void* data, wl_surface*, wl_output* output) {
    auto* surface = static_cast<Surface*>(data);
    std::erase(surface->entered, output);
    rescaleWindow(*surface);
}
const wl_surface_listener kSurfaceListener = {surfaceEnter, surfaceLeave};

void preferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    // In 120ths. Once it is above 0, pixelSize() and compositorScale() use it in place of the
    // whole-number scale.
    static_cast<Surface*>(data)->shape->fractionalScale = int(scale);
}
const wp_fractional_scale_v1_listener kFractionalListener = {preferredScale};

// The acknowledgement goes out before the new size is used, because the next commit must answer
// this configure. That commit is made by the swap of the following frame.
void layerConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t width,
                    std::uint32_t height) {
    auto* surface = static_cast<Surface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    surface->session->surfaceConfigured(*surface, int(width), int(height));
}
void layerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Surface*>(data)->shape->closed = true; }
const zwlr_layer_surface_v1_listener kLayerListener = {layerConfigure, layerClosed};

// Just a proposal: the size counts when the xdg_surface configure that follows closes the group,
// so it is held in the pending fields until xdgConfigure().
void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    auto* surface = static_cast<Surface*>(data);
    surface->pendingWidth = width;
    surface->pendingHeight = height;
}
void toplevelClose(void* data, xdg_toplevel*) { static_cast<Surface*>(data)->session->ended = true; }
void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {toplevelConfigure, toplevelClose, toplevelBounds,
                                                 toplevelCapabilities};

void xdgConfigure(void* data, xdg_surface* xdgSurface, std::uint32_t serial) {
    auto* surface = static_cast<Surface*>(data);
    xdg_surface_ack_configure(xdgSurface, serial);
    // Zero leaves the size to us: the window's first size, or the one it has.
    constexpr int kWindowWidth = 1280, kWindowHeight = 720;
    int width = surface->pendingWidth, height = surface->pendingHeight;
    // Each side is settled by itself. A proposal of 0 by 0 gives 1280 by 720 at first, but a
    // window already 1600 by 900 keeps that size. 800 by 0 on that window gives 800 by 900.
    if (width <= 0) width = surface->shape->width > 0 ? surface->shape->width : kWindowWidth;
    if (height <= 0) height = surface->shape->height > 0 ? surface->shape->height : kWindowHeight;
    surface->session->surfaceConfigured(*surface, width, height);
}
const xdg_surface_listener kXdgSurfaceListener = {xdgConfigure};

// A client that doesn't answer pings may be treated as hung. The answer goes out with the next
// flush.
void ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {ping};

// Input. Which key a key code is comes from the keyboard's keymap, so that
// q is q on every layout.
void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* session = static_cast<WaylandSession::State*>(data);
    // The old keymap goes first, so if the new one can't be mapped or compiled, key() uses the
    // fixed codes and not a layout that no longer holds.
    session->keys.reset();
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // KeyReader compiles the text into its own keymap, so the mapping can go right after.
            session->keys = KeyReader::fromText(static_cast<const char*>(text), size);
            munmap(text, size);
        }
    }
    // The descriptor is ours once the event arrives, so it is closed on each path, even for a
    // format that isn't read.
    close(fd);
}
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t code, std::uint32_t state) {
    auto* session = static_cast<WaylandSession::State*>(data);
    // Releases don't count. The key that launched a saver may come up after it has appeared, and
    // that must not end it.
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
    if (session->endsOnAnyInput()) {
        session->ended = true;
        return;
    }
    // Without a keymap, the codes of a US keyboard.
    const bool quits = session->keys ? session->keys->quits(code) : code == KEY_Q || code == KEY_ESC;
    if (quits) session->ended = true;
}
void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener = {keymap, keyboardEnter, keyboardLeave, key, modifiers, repeatInfo};

void pointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
    auto* session = static_cast<WaylandSession::State*>(data);
    // The surface may have been destroyed on our side while the event was on its way; then it
    // isn't in the list and the event is dropped.
    if (!session->surfaceOf(surface)) return;
    // No pointer over the picture, but over a window of ours.
    if (session->role != WindowRole::window) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    if (!session->endsOnAnyInput()) return;
    // Onto another output's saver: the pointer has moved.
    if (session->pointerSurface && session->pointerSurface != surface) session->ended = true;
    session->pointerSurface = surface;
    session->pointerX = wl_fixed_to_double(x);
    session->pointerY = wl_fixed_to_double(y);
}
void pointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* session = static_cast<WaylandSession::State*>(data);
    if (!session->endsOnAnyInput() || !session->pointerSurface) return;
    // Measured from where the pointer entered, not from the last event, so slow drift adds up
    // while a small jolt is let pass. Comparing squares saves the root: with a limit of 10, a move
    // of 6 by 8 gives 100 and doesn't end the saver, while 7 by 8 gives 113 and does.
    const double dx = wl_fixed_to_double(x) - session->pointerX, dy = wl_fixed_to_double(y) - session->pointerY;
    const double limit = WaylandSession::kSaverMotionPixels;
    if (dx * dx + dy * dy > limit * limit) session->ended = true;
}
void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    auto* session = static_cast<WaylandSession::State*>(data);
    if (session->endsOnAnyInput() && state == WL_POINTER_BUTTON_STATE_PRESSED) session->ended = true;
}
void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener kPointerListener = {
    pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
    pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120};

// Comes again whenever a device type is added to or lost from the seat. Testing the present
// pointers makes a repeat harmless: a keyboard or pointer is made when first offered, released
// when withdrawn, and made anew if it returns.
void seatCaps(void* data, wl_seat* wlSeat, std::uint32_t capabilities) {
    auto* seat = static_cast<Seat*>(data);
    WaylandSession::State* session = seat->session;
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !seat->keyboard) {
        seat->keyboard = wl_seat_get_keyboard(wlSeat);
        wl_keyboard_add_listener(seat->keyboard, &kKeyboardListener, session);
    } else if (!keyboard && seat->keyboard) {
        wl_keyboard_release(seat->keyboard);
        seat->keyboard = nullptr;
    }
    if (pointer && !seat->pointer) {
        seat->pointer = wl_seat_get_pointer(wlSeat);
        wl_pointer_add_listener(seat->pointer, &kPointerListener, session);
    } else if (!pointer && seat->pointer) {
        wl_pointer_release(seat->pointer);
        seat->pointer = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {seatCaps, seatName};

void outputDone(void* data, wl_output*) {
    auto* output = static_cast<Output*>(data);
    WaylandSession::State* session = output->session;
    const bool first = !output->done;
    output->done = true;
    for (auto& surface : session->surfaces) {
        // The scale may have changed since the last done event. For surfaces of other outputs the
        // call to rescaleWindow() returns at once, so just plain windows are worked out again.
        if (surface->outputName == output->name) surface->shape->wholeScale = output->scale;
        else rescaleWindow(*surface);
    }
    // An output plugged in while running gets its surface here, once its scale is known. Those
    // complete before start() get theirs there. The first test keeps later done events, such as
    // after a mode change, from making another surface.
    if (first && session->started && session->role != WindowRole::window) session->makeSurface(output);
}

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* session = static_cast<WaylandSession::State*>(data);
    // Compares the interface names as text, since the name sent by the registry is a different
    // pointer from the one in the generated interface.
    const std::string_view which = interface;
    if (which == wl_compositor_interface.name && version >= 4) {
        session->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (which == xdg_wm_base_interface.name) {
        session->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(session->wmBase, &kWmBaseListener, session);
    } else if (which == zwlr_layer_shell_v1_interface.name) {
        session->layerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 3u)));
    } else if (which == wp_viewporter_interface.name) {
        session->viewporter =
            static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (which == wp_fractional_scale_manager_v1_interface.name) {
        session->fractionalManager = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (which == wl_output_interface.name && version >= 2) {
        auto output = std::make_unique<Output>();
        output->session = session;
        output->name = name;
        output->version = std::min(version, 3u);
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, output->version));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        session->outputs.push_back(std::move(output));
    } else if (which == wl_seat_interface.name) {
        auto seat = std::make_unique<Seat>();
        seat->session = session;
        seat->name = name;
        seat->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(seat->seat, &kSeatListener, seat.get());
        session->seats.push_back(std::move(seat));
    }
}

// Marks and frees nothing, since listeners of these objects may still run in this dispatch. The
// name says which global went but not its kind, so outputs, seats and surfaces are each searched.
void globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* session = static_cast<WaylandSession::State*>(data);
    for (auto& output : session->outputs)
        if (output->name == name) output->gone = true;
    for (auto& seat : session->seats)
        if (seat->name == name) seat->gone = true;
    for (auto& surface : session->surfaces)
        if (surface->outputName == name) surface->shape->closed = true;
}
const wl_registry_listener kRegistryListener = {global, globalRemove};

}  // namespace

// >>surfaces

void WaylandSession::State::makeSurface(Output* output) {
    auto owned = std::make_unique<Surface>();
    Surface& s = *owned;
    s.session = this;
    s.outputName = output ? output->name : 0;
    if (output) s.shape->wholeScale = output->scale;
    s.surface = wl_compositor_create_surface(compositor);
    wl_surface_add_listener(s.surface, &kSurfaceListener, &s);
    // Both or neither: a fractional scale is of use just with a viewport to map the odd-sized
    // buffer onto the surface. So no preferred scale arrives for a surface without a viewport.
    if (fractionalManager && viewporter) {
        s.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalManager, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractional, &kFractionalListener, &s);
        s.viewport = wp_viewporter_get_viewport(viewporter, s.surface);
    }
    if (layered) {
        const bool saver = role == WindowRole::saver;
        s.layer = zwlr_layer_shell_v1_get_layer_surface(
            layerShell, s.surface, output ? output->output : nullptr,
            saver ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "orielux");
        // Zero leaves both sides to the compositor, which the protocol allows just when the
        // surface is anchored to opposite edges. With all four anchors below it fills the output,
        // and the size comes in the configure.
        zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
        zwlr_layer_surface_v1_set_anchor(s.layer,
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // Over panels and docks too, as a full-screen picture should be.
        zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer,
                                                         saver ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                                               : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        zwlr_layer_surface_v1_add_listener(s.layer, &kLayerListener, &s);
        if (!saver) {
            // A wallpaper takes no input: an empty input region.
            wl_region* nothing = wl_compositor_create_region(compositor);
            wl_surface_set_input_region(s.surface, nothing);
            wl_region_destroy(nothing);
        }
    } else {
        s.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, s.surface);
        xdg_surface_add_listener(s.xdgSurface, &kXdgSurfaceListener, &s);
        s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
        xdg_toplevel_add_listener(s.toplevel, &kToplevelListener, &s);
        xdg_toplevel_set_title(s.toplevel, "Orielux");
        xdg_toplevel_set_app_id(s.toplevel, "orielux");
        if (output) xdg_toplevel_set_fullscreen(s.toplevel, output->output);
    }
    // A commit with no buffer tells the compositor that the role is set up and asks for the first
    // configure. Drawing before that configure is a protocol error.
    wl_surface_commit(s.surface);
    surfaces.push_back(std::move(owned));
}

void WaylandSession::State::surfaceConfigured(Surface& s, int width, int height) {
    s.shape->width = width;
    s.shape->height = height;
    if (s.configured) return;
    s.configured = true;
    const auto [w, h] = pixelSize(*s.shape);
    // The EGL window can't be made with a side of 0, so each is at least 1. present() sets the
    // true size later.
    s.eglWindow = wl_egl_window_create(s.surface, std::max(w, 1), std::max(h, 1));
    auto egl = s.eglWindow ? device->makeWaylandSurface(s.eglWindow) : nullptr;
    if (!egl) {
        failed = true;
        return;
    }
    // The frame callbacks pace the frames, not the swap.
    egl->setSwapInterval(0);
    // The output holds a plain pointer to the surface, and the view takes over the output. That is
    // why destroySurface() lets the view go before anything else.
    auto output = std::make_unique<WaylandOutput>(&s, std::move(egl), scale);
    s.view = driver->makeView(std::move(output));
}

// Frees the Wayland and EGL objects but leaves the Surface in the list: the caller erases it. The
// role objects go before the wl_surface, and the toplevel before its xdg_surface, as the protocol
// demands.
void WaylandSession::State::destroySurface(Surface& s) {
    if (s.view) {
        s.view->stopAnimation();
        s.view.reset();  // its EGL surface goes before the window it is on
    }
    // A frame callback still outstanding must go too, or its event would reach frameDone() with a
    // freed Surface.
    if (s.frame) wl_callback_destroy(s.frame);
    if (s.eglWindow) wl_egl_window_destroy(s.eglWindow);
    if (s.viewport) wp_viewport_destroy(s.viewport);
    if (s.fractional) wp_fractional_scale_v1_destroy(s.fractional);
    if (s.layer) zwlr_layer_surface_v1_destroy(s.layer);
    if (s.toplevel) xdg_toplevel_destroy(s.toplevel);
    if (s.xdgSurface) xdg_surface_destroy(s.xdgSurface);
    // A later wl_surface could get the same address, so the remembered one must not outlive it.
    if (pointerSurface == s.surface) pointerSurface = nullptr;
    wl_surface_destroy(s.surface);
}

// Lets go of what the compositor took away: closed surfaces, removed
// outputs and seats. Outside the listeners, which must not free the object
// that is calling them.
void WaylandSession::State::sweep() {
    // Surfaces go first, while the outputs they were made for still exist.
    std::erase_if(surfaces, [this](const std::unique_ptr<Surface>& s) {
        if (!s->shape->closed) return false;
        destroySurface(*s);
        return true;
    });
    std::erase_if(outputs, [](const std::unique_ptr<Output>& o) {
        if (!o->gone) return false;
        // Release tells the compositor that the output is no longer used, but exists from version
        // 3 on. On version 2 just the local proxy is destroyed.
        if (o->version >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(o->output);
        else wl_output_destroy(o->output);
        return true;
    });
    std::erase_if(seats, [](const std::unique_ptr<Seat>& seat) {
        if (!seat->gone) return false;
        if (seat->keyboard) wl_keyboard_release(seat->keyboard);
        if (seat->pointer) wl_pointer_release(seat->pointer);
        wl_seat_release(seat->seat);
        return true;
    });
}

// >>session

WaylandSession::WaylandSession() : state_(std::make_unique<State>()) {}

// Without a name, libwayland picks the display from the environment. From the point where
// s.display is set, an early return runs the session's destructor, which disconnects.
std::unique_ptr<WaylandSession> WaylandSession::open(const std::optional<std::string>& name, std::string& error) {
    wl_display* display = wl_display_connect(name ? name->c_str() : nullptr);
    if (!display) {
        error = name ? "cannot connect to the Wayland display \"" + *name + "\"" : "no Wayland display";
        return nullptr;
    }
    std::unique_ptr<WaylandSession> session(new WaylandSession());
    State& s = *session->state_;
    s.display = display;
    s.registry = wl_display_get_registry(display);
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    // The globals, then what the outputs and seats say of themselves.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        error = "the Wayland display did not answer";
        return nullptr;
    }
    if (!s.compositor) {
        error = "the Wayland compositor offers no wl_compositor 4";
        return nullptr;
    }
    s.watch = std::make_unique<ConnectionWatch>(wl_display_get_fd(display), kCompositorGone);
    return session;
}

WaylandSession::~WaylandSession() {
    State& s = *state_;
    // The watch uses the connection's descriptor, so it stops before the disconnect below closes
    // it. The surfaces also go while the display is still there to destroy them on.
    s.watch.reset();
    for (auto& surface : s.surfaces) s.destroySurface(*surface);
    s.surfaces.clear();
    if (s.display) wl_display_disconnect(s.display);
}

void* WaylandSession::display() const { return state_->display; }

bool WaylandSession::start(WindowRole role, FrameDriver& driver, std::optional<double> scale, std::string& error) {
    State& s = *state_;
    s.role = role;
    s.driver = &driver;
    s.device = driver.device();
    s.scale = scale;
    const bool wantsLayer = role == WindowRole::saver || role == WindowRole::background;
    // Without the layer shell, a saver or wallpaper becomes a full-screen xdg window on each
    // output. A plain window uses xdg-shell in either case.
    s.layered = wantsLayer && s.layerShell;
    if (!s.layered && !s.wmBase) {
        error = "the Wayland compositor offers neither the layer shell nor xdg-shell";
        return false;
    }
    if (wantsLayer && !s.layered)
        std::fprintf(stderr, "orielux: this compositor has no layer shell; the %s is a full-screen window instead\n",
                     role == WindowRole::saver ? "saver" : "wallpaper");
    s.started = true;
    if (role == WindowRole::window) {
        s.makeSurface(nullptr);
    } else {
        for (auto& output : s.outputs)
            if (output->done) s.makeSurface(output.get());
    }
    wl_display_flush(s.display);
    return true;
}

// >>loop

namespace {

// The connection is gone: the same line as the watch's (once, whichever
// sees it first), and status 0.
int compositorGone() {
    std::fflush(nullptr);
    endForGoneServer(kCompositorGone);
}

// Reads what the compositor sent within `seconds` (none: until something
// comes) and dispatches it. False when the connection is gone.
bool waitAndDispatch(wl_display* display, std::optional<double> seconds) {
    // Preparing to read fails while events are still queued, so they are dispatched until the
    // queue is empty. From then on each path must either read the events or cancel the read, or
    // later readers would block.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    // The requests have to be sent before sleeping, or the compositor may never send what is
    // waited for. EAGAIN means the socket is full for now, which isn't a lost connection.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd connection{wl_display_get_fd(display), POLLIN, 0};
    timespec timeout{};
    if (seconds) {
        const double wait = std::max(0.0, *seconds);
        timeout.tv_sec = time_t(wait);
        // The whole seconds and the rest are split: 1.25 gives 1 second and 250000000 nanoseconds.
        // A negative wait has been raised to 0, which polls without sleeping.
        timeout.tv_nsec = long((wait - double(timeout.tv_sec)) * 1e9);
    }
    const int ready = ppoll(&connection, 1, seconds ? &timeout : nullptr, nullptr);
    // Input is looked at before a hang-up, so events sent just before the compositor closed are
    // still read. A timeout or an interrupted poll cancels the read and counts as success, and
    // run() looks at everything afresh.
    if (ready > 0 && (connection.revents & POLLIN)) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
        if (ready > 0 && (connection.revents & (POLLHUP | POLLERR))) return false;
    }
    return wl_display_dispatch_pending(display) >= 0;
}

}  // namespace

// Each turn dispatches, checks for the end, sweeps, and then either waits or draws one frame.
// After a wait it starts over, since the events just handled may have ended the session or closed
// a surface.
int WaylandSession::run() {
    State& s = *state_;
    FrameDriver& driver = *s.driver;
    std::vector<SaverView*> ready;
    for (;;) {
        if (wl_display_dispatch_pending(s.display) < 0) return compositorGone();
        // Looked at before failed, so a session the user has ended returns 0 even if a surface
        // couldn't be drawn on.
        if (s.ended) return 0;
        if (s.failed) {
            std::fprintf(stderr, "orielux: cannot draw on a Wayland surface with OpenGL\n");
            return 1;
        }
        s.sweep();
        // These are plain pointers into the surfaces' views. The list is rebuilt after each sweep,
        // so none outlives its view.
        ready.clear();
        for (auto& surface : s.surfaces)
            if (surface->view && surface->view->output().visible()) ready.push_back(surface->view.get());
        // Nothing the compositor wants drawn: sleep until it says more. (Each
        // surface waits so for its frame callback after every frame: the
        // pace holds across.)
        if (ready.empty()) {
            if (!waitAndDispatch(s.display, std::nullopt)) return compositorGone();
            continue;
        }
        // There are surfaces to draw, but the driver's next frame isn't due yet. The wait is in
        // seconds and ends early if the compositor sends something, such as a key press.
        if (const double wait = driver.untilDue(); wait > 0) {
            if (!waitAndDispatch(s.display, wait)) return compositorGone();
            continue;
        }
        driver.drawFrame(ready);
        wl_display_flush(s.display);
    }
}

}  // namespace orielux
