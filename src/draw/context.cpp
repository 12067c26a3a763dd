// SPDX-License-Identifier: MIT
// Sections:
//   >>fault injection  bitmaps refused on purpose, for the failure tests
//   >>surfaces         the one cairo surface each bitmap owns
//   >>bitmaps          colour and grey bitmaps
//   >>images           our images as cairo surfaces
//   >>context          the painting state and calls

#include "draw/context.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace orielux {

// >>fault injection

namespace {

// Guards gRefusalsAfter and gFault, and keeps their changes in step with gRefusals. The count
// itself is atomic so that it can also be read without the lock.
std::mutex gRefusalMutex;
int gRefusalsAfter = 0;         // surfaces still allowed before the refusals
std::atomic<int> gRefusals{0};  // refusals to come
BitmapFault gFault = BitmapFault::refuse;

// Decides whether the surface now being made must fail. The allowance is used up first, then the
// refusals: after failNextBitmaps(2, 1, BitmapFault::refuse) the first call returns false, the
// next two return true and later ones return false again.
bool refused() {
    if (gRefusals.load(std::memory_order_relaxed) <= 0) return false;  // the usual case, without a lock
    std::lock_guard lock(gRefusalMutex);
    // Checked again under the lock, as another thread may have taken the last refusal since the
    // unlocked look above.
    if (gRefusals <= 0) return false;
    if (gRefusalsAfter > 0) {
        --gRefusalsAfter;
        return false;
    }
    --gRefusals;
    // The refusal is already counted off here, so the exception uses up one just as a plain
    // refusal does.
    if (gFault == BitmapFault::throwBadAlloc) throw std::bad_alloc();
    return true;
}

}  // namespace

// Replaces whatever plan was pending instead of adding to it. A count of 0 or less cancels the
// refusals, and a negative `after` counts as 0.
void failNextBitmaps(int count, int after, BitmapFault fault) {
    std::lock_guard lock(gRefusalMutex);
    gFault = fault;
    gRefusals = count > 0 ? count : 0;
    gRefusalsAfter = after > 0 ? after : 0;
}

// Leaves out the surfaces still allowed through first, so it stays at the full count until the
// first refusal happens.
int pendingBitmapRefusals() { return gRefusals.load(); }

// >>surfaces

class Surface {
public:
    // Takes over the caller's reference to the surface and gives it up in the destructor. Copying
    // is deleted because two owners would drop the same reference twice.
    explicit Surface(cairo_surface_t* surface) : surface_(surface) {}
    ~Surface() { cairo_surface_destroy(surface_); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    cairo_surface_t* get() const { return surface_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }

    // nullptr when cairo cannot make the surface (size 0, too large, no memory).
    static std::unique_ptr<Surface> create(cairo_format_t format, int width, int height) {
        // The size checks come before refused(), so a request that would fail anyway does not use
        // up a planned refusal.
        if (width <= 0 || height <= 0) return nullptr;
        // cairo answers -1 for a width whose row length it cannot represent.
        if (cairo_format_stride_for_width(format, width) <= 0) return nullptr;
        if (refused()) return nullptr;
        cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
        // cairo reports failure through the status of the surface it returns, not through a null
        // pointer, and that error surface is still handed back with a destroy.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return std::make_unique<Surface>(surface);
    }

private:
    cairo_surface_t* surface_;
};

namespace {

// Calls fn(row pointer as 32-bit pixels, y) for every row, after flushing.
template <typename Fn>
void forEachRow(cairo_surface_t* surface, Fn fn) {
    // Drawing that cairo still holds back has to reach the pixel memory before it is read
    // directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int height = cairo_image_surface_get_height(surface);
    // Rows are found through the stride, which is in bytes and may exceed four times the width.
    // That is why the offset is added to the byte pointer before the cast.
    for (int y = 0; y < height; ++y)
        fn(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride)), y);
}

// The writing counterpart of forEachRow: fn gets a row it may change.
template <typename Fn>
void fillRows(cairo_surface_t* surface, Fn fn) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y)
        fn(reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride)), y);
    // Tells cairo that the pixels changed behind its back; without this it could go on using a
    // stale copy of them.
    cairo_surface_mark_dirty(surface);
}

// A grey level from an RGB pixel; exact for r = g = b.
std::uint8_t levelOf(std::uint32_t pixel) {
    unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // The weights add up to 256, so a grey v gives (256v + 128) >> 8 = v: 200 becomes 51328 >> 8 =
    // 200. Pure red, 255, becomes 19763 >> 8 = 77. Adding 128 rounds to nearest.
    return std::uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

}  // namespace

// >>bitmaps

std::optional<Bitmap> Bitmap::create(int width, int height) {
    // cairo clears a new image surface to zero, so a colour bitmap starts fully transparent.
    auto surface = Surface::create(CAIRO_FORMAT_ARGB32, width, height);
    if (!surface) return std::nullopt;
    return Bitmap(std::move(surface));
}

Bitmap::Bitmap(std::unique_ptr<Surface> surface) : surface_(std::move(surface)) {}
// The moves and the destructor are defaulted here, after the definition of Surface, because the
// unique_ptr needs the complete type to delete it. A moved-from bitmap holds no surface, so its
// size and pixels must not be asked for.
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;
Bitmap::~Bitmap() = default;

int Bitmap::width() const { return surface_->width(); }
int Bitmap::height() const { return surface_->height(); }

// Copies the pixels out as R, G, B, A bytes and leaves the colours premultiplied: the pixel
// 0x80402010 becomes the bytes 40 20 10 80 in hexadecimal. The copy does not follow later drawing.
RgbaImage Bitmap::image() const {
    RgbaImage out;
    out.width = width();
    out.height = height();
    out.bytes.resize(out.stride() * std::size_t(out.height));
    forEachRow(surface_->get(), [&](const std::uint32_t* row, int y) {
        std::uint8_t* dst = out.pixel(0, y);
        for (int x = 0; x < out.width; ++x, dst += 4) {
            // cairo stores a pixel as one 32-bit number in the machine's byte order. Shifting the
            // number gives the right channels on either byte order, which copying bytes would not.
            std::uint32_t p = row[x];  // 0xAARRGGBB, premultiplied
            dst[0] = std::uint8_t(p >> 16);
            dst[1] = std::uint8_t(p >> 8);
            dst[2] = std::uint8_t(p);
            dst[3] = std::uint8_t(p >> 24);
        }
    });
    return out;
}

// A grey bitmap is held as an opaque RGB surface whose three channels carry
// the same level: grey colours then paint, blend and take images exactly as
// they do on a colour bitmap, and white stays white.
std::optional<GreyBitmap> GreyBitmap::create(int width, int height) {
    // This format has no alpha and leaves the top byte of a pixel unused; levelOf does not look at
    // it. A new grey bitmap starts black.
    auto surface = Surface::create(CAIRO_FORMAT_RGB24, width, height);
    if (!surface) return std::nullopt;
    return GreyBitmap(std::move(surface));
}

GreyBitmap::GreyBitmap(std::unique_ptr<Surface> surface) : surface_(std::move(surface)) {}
GreyBitmap::GreyBitmap(GreyBitmap&&) noexcept = default;
GreyBitmap& GreyBitmap::operator=(GreyBitmap&&) noexcept = default;
GreyBitmap::~GreyBitmap() = default;

int GreyBitmap::width() const { return surface_->width(); }
int GreyBitmap::height() const { return surface_->height(); }

// Packs the levels at one byte per pixel with no padding between rows, the same layout that
// DrawImage::fromGrey requires.
GreyImage GreyBitmap::image() const {
    GreyImage out;
    out.width = width();
    out.height = height();
    out.bytes.resize(std::size_t(out.width) * std::size_t(out.height));
    forEachRow(surface_->get(), [&](const std::uint32_t* row, int y) {
        std::uint8_t* dst = out.bytes.data() + std::size_t(y) * std::size_t(out.width);
        for (int x = 0; x < out.width; ++x) dst[x] = levelOf(row[x]);
    });
    return out;
}

// >>images

std::optional<DrawImage> DrawImage::fromGrey(const GreyImage& image) {
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    // The row loop below trusts the size, so a buffer of another length is turned away before it
    // is read. The factors are widened first, as their product could overflow an int.
    if (image.bytes.size() != std::size_t(image.width) * std::size_t(image.height)) return std::nullopt;
    auto surface = Surface::create(CAIRO_FORMAT_RGB24, image.width, image.height);
    if (!surface) return std::nullopt;
    fillRows(surface->get(), [&](std::uint32_t* row, int y) {
        const std::uint8_t* src = image.bytes.data() + std::size_t(y) * std::size_t(image.width);
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t v = src[x];
            // Spreads the level over the three colour channels: 0x80 becomes 0xFF808080.
            row[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
        }
    });
    return DrawImage(std::move(surface));
}

// The reverse of Bitmap::image(). The bytes go in without multiplying by alpha, so they must
// already be premultiplied, as cairo expects of this format; straight colours would come out too
// bright where the image is translucent.
std::optional<DrawImage> DrawImage::fromRgba(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    if (image.bytes.size() != image.stride() * std::size_t(image.height)) return std::nullopt;
    auto surface = Surface::create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (!surface) return std::nullopt;
    fillRows(surface->get(), [&](std::uint32_t* row, int y) {
        const std::uint8_t* src = image.pixel(0, y);
        for (int x = 0; x < image.width; ++x, src += 4)
            row[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) |
                     std::uint32_t(src[2]);
    });
    return DrawImage(std::move(surface));
}

DrawImage::DrawImage(std::unique_ptr<Surface> surface) : surface_(std::move(surface)) {}
DrawImage::DrawImage(DrawImage&&) noexcept = default;
DrawImage& DrawImage::operator=(DrawImage&&) noexcept = default;
DrawImage::~DrawImage() = default;

int DrawImage::width() const { return surface_->width(); }
int DrawImage::height() const { return surface_->height(); }

// >>context

namespace {

// With `copy` the source replaces what lies beneath, alpha included, so a transparent colour
// erases. The return after the switch covers a value outside the enumerators.
cairo_operator_t toCairo(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::copy: return CAIRO_OPERATOR_SOURCE;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_line_join_t toCairo(LineJoin join) {
    switch (join) {
    case LineJoin::miter: return CAIRO_LINE_JOIN_MITER;
    case LineJoin::round: return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::bevel: return CAIRO_LINE_JOIN_BEVEL;
    }
    return CAIRO_LINE_JOIN_MITER;
}

cairo_line_cap_t toCairo(LineCap cap) {
    switch (cap) {
    case LineCap::butt: return CAIRO_LINE_CAP_BUTT;
    case LineCap::round: return CAIRO_LINE_CAP_ROUND;
    case LineCap::square: return CAIRO_LINE_CAP_SQUARE;
    }
    return CAIRO_LINE_CAP_BUTT;
}

// Smooth without being slow: bilinear when enlarging, a box-weighted
// convolution when reducing. cairo's best filter costs several times more
// and shows no difference on the grain and cords.
cairo_filter_t toCairo(Interpolation quality) {
    switch (quality) {
    case Interpolation::medium: return CAIRO_FILTER_GOOD;
    case Interpolation::high: return CAIRO_FILTER_GOOD;
    }
    return CAIRO_FILTER_GOOD;
}

cairo_fill_rule_t toCairo(FillRule rule) {
    switch (rule) {
    case FillRule::nonZero: return CAIRO_FILL_RULE_WINDING;
    case FillRule::evenOdd: return CAIRO_FILL_RULE_EVEN_ODD;
    }
    return CAIRO_FILL_RULE_WINDING;
}

// Looks at the offsets too, which matters to concat(): Affine::inverted() tests just the
// determinant, and that does not depend on tx or ty.
bool finite(const Affine& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

bool finite(Rect r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Replaces cairo's current path by ours; false (and no path) when a point is
// not finite.
bool setPath(cairo_t* cr, const Path& path) {
    // The points are all checked before the first one is handed over, so a bad point late in the
    // list cannot leave half a path behind. cairo converts the points with the transform in force
    // at this moment, hence the path is rebuilt for each painting or clipping call.
    cairo_new_path(cr);
    const auto& points = path.points();
    for (const Point& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // Index of the next unused point. A move or line takes one point, a cubic three and a close
    // none, so move, line, cubic, close uses five. Nothing checks k against the size: verbs and
    // points must agree.
    std::size_t k = 0;
    for (Path::Verb verb : path.verbs()) {
        switch (verb) {
        case Path::Verb::move:
            cairo_move_to(cr, points[k].x, points[k].y);
            k += 1;
            break;
        case Path::Verb::line:
            cairo_line_to(cr, points[k].x, points[k].y);
            k += 1;
            break;
        case Path::Verb::cubic:
            cairo_curve_to(cr, points[k].x, points[k].y, points[k + 1].x, points[k + 1].y, points[k + 2].x,
                           points[k + 2].y);
            k += 3;
            break;
        case Path::Verb::close: cairo_close_path(cr); break;
        }
    }
    return true;
}

}  // namespace

// Splits the painting state in two. cairo keeps the transform, clip, line settings and operator;
// Paint keeps the rest. save() and restore() must move both together.
struct Context::State {
    // What cairo's own save and restore do not hold.
    struct Paint {
        // cairo has a single current source, so the two colours wait here and source() loads the
        // right one just before painting.
        Colour fill{0, 0, 0, 1};
        Colour stroke{0, 0, 0, 1};
        double alpha = 1;
        Interpolation interpolation = Interpolation::high;
        bool singular = false;  // a singular transform was concatenated: nothing shows
    };

    cairo_t* cr = nullptr;
    int height = 0;
    Paint paint;
    // One entry for each open save(), in step with cairo's own stack.
    std::vector<Paint> saved;

    // cairo_create takes its own reference to the surface. If it fails it returns a context in an
    // error state, which live() then reports.
    State(cairo_surface_t* surface, int surfaceHeight) : cr(cairo_create(surface)), height(surfaceHeight) {
        // Our space is y up from the bottom-left corner; cairo's device space
        // is y down from the top.
        cairo_matrix_t flip;
        // Maps y to surfaceHeight - y: on a surface 100 high, y = 0 lands on the bottom edge at
        // 100 and y = 100 on the top edge at 0.
        cairo_matrix_init(&flip, 1, 0, 0, -1, 0, surfaceHeight);
        cairo_set_matrix(cr, &flip);
        // cairo would start with a width of 2, so the starting values are set here rather than
        // left to its defaults.
        cairo_set_line_width(cr, 1);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_miter_limit(cr, 10);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    }
    ~State() { cairo_destroy(cr); }

    // A cairo error stays with its context for good, so after one the painting calls return early.
    bool live() const { return !paint.singular && cairo_status(cr) == CAIRO_STATUS_SUCCESS; }

    // The context's alpha multiplies the colour's own: 0.5 and 0.5 paint at 0.25. The colour
    // channels are passed unmultiplied, as cairo does that step itself.
    void source(Colour c) const { cairo_set_source_rgba(cr, c.r, c.g, c.b, std::clamp(c.a, 0.0, 1.0) * paint.alpha); }
};

Context::Context(Bitmap& bitmap) : state_(std::make_unique<State>(bitmap.surface_->get(), bitmap.height())) {}
Context::Context(GreyBitmap& bitmap) : state_(std::make_unique<State>(bitmap.surface_->get(), bitmap.height())) {}

// Runs before state_ is destroyed, so the cairo context is still there to name its target. The
// flush brings pending drawing into the bitmap's pixels.
Context::~Context() { cairo_surface_flush(cairo_get_target(state_->cr)); }

void Context::save() {
    cairo_save(state_->cr);
    state_->saved.push_back(state_->paint);
}

void Context::restore() {
    if (state_->saved.empty()) return;  // unbalanced: keep the state as it is
    // cairo treats a restore without a matching save as a lasting error, after which nothing more
    // would be painted; the check above prevents that.
    cairo_restore(state_->cr);
    state_->paint = state_->saved.back();
    state_->saved.pop_back();
}

// Puts t in front of the current transform, so the call made last acts first on the points: after
// translate(10, 0) and then rotate(a), a point is turned about the origin and then moved by 10.
void Context::concat(const Affine& t) {
    // cairo refuses a singular matrix for good; we only stop showing
    // anything until the state is restored.
    if (!finite(t) || !t.inverted()) {
        // The flag lives in Paint, so the restore() that goes back past this call also brings back
        // the earlier value.
        state_->paint.singular = true;
        return;
    }
    // The result would stay singular whatever is added, so cairo keeps its last usable matrix.
    if (state_->paint.singular) return;
    cairo_matrix_t m;
    // cairo's argument order, xx, yx, xy, yy, x0, y0, matches a, b, c, d, tx, ty one for one.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(state_->cr, &m);
}

void Context::translate(double x, double y) { concat(Affine::translation(x, y)); }
void Context::rotate(double angleRad) { concat(Affine::rotation(angleRad)); }

// Returns the transform in our y-up space. The flip negated the y row and measured its offset from
// the top, and both are undone here: on a surface 100 high, translate(10, 20) leaves y0 = 80 in
// cairo, and 100 - 80 gives back 20. After a singular concat this is still the last usable
// transform.
Affine Context::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(state_->cr, &m);
    // Undo the flip into cairo's device space: ours = flip after cairo's.
    return {m.xx, -m.yx, m.xy, -m.yy, m.x0, state_->height - m.y0};
}

void Context::setFillColour(Colour c) { state_->paint.fill = c; }
void Context::setStrokeColour(Colour c) { state_->paint.stroke = c; }
// The width is in user units and is scaled by the transform in force when stroke() runs, not by
// the one at this call. A negative width becomes 0, and a value that is not finite leaves the old
// width.
void Context::setLineWidth(double width) {
    if (std::isfinite(width)) cairo_set_line_width(state_->cr, std::max(width, 0.0));
}
void Context::setLineJoin(LineJoin join) { cairo_set_line_join(state_->cr, toCairo(join)); }
void Context::setLineCap(LineCap cap) { cairo_set_line_cap(state_->cr, toCairo(cap)); }
void Context::setBlendMode(BlendMode mode) { cairo_set_operator(state_->cr, toCairo(mode)); }
// Unlike the line width, a value that is not finite resets this to 1 instead of being ignored.
void Context::setAlpha(double alpha) { state_->paint.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0; }
void Context::setInterpolation(Interpolation quality) { state_->paint.interpolation = quality; }

// Narrows the present clip to its overlap with the path. It cannot widen it again; that takes a
// restore() to a state saved before.
void Context::clip(const Path& path, FillRule rule) {
    cairo_t* cr = state_->cr;
    if (!setPath(cr, path)) {
        // An unusable path encloses nothing.
        cairo_new_path(cr);
        // A rectangle without area makes the clip empty, so later painting shows nothing.
        // Returning early instead would let that painting spill over the area the caller meant to
        // limit.
        cairo_rectangle(cr, 0, 0, 0, 0);
    }
    cairo_set_fill_rule(cr, toCairo(rule));
    cairo_clip(cr);
}

void Context::clipToRect(Rect r) {
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    // A rectangle that is not finite closes the clip altogether, as an unusable path does in
    // clip().
    if (finite(r)) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    else cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

void Context::fill(const Path& path, FillRule rule) {
    if (!state_->live()) return;
    cairo_t* cr = state_->cr;
    if (!setPath(cr, path)) return;
    state_->source(state_->paint.fill);
    // The rule stays in cairo's state after a call, so each fill and clip sets its own instead of
    // relying on the last one.
    cairo_set_fill_rule(cr, toCairo(rule));
    cairo_fill(cr);
}

void Context::fillRect(Rect r) {
    if (!state_->live() || !finite(r)) return;
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    state_->source(state_->paint.fill);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

void Context::fillEllipse(Rect r) {
    Path path;
    path.addEllipse(r);
    fill(path, FillRule::nonZero);
}

// The pen is shaped by the transform as well: under a scaling of (2, 1) upright lines come out
// twice as thick as level ones.
void Context::stroke(const Path& path) {
    if (!state_->live()) return;
    cairo_t* cr = state_->cr;
    if (!setPath(cr, path)) return;
    state_->source(state_->paint.stroke);
    cairo_stroke(cr);
}

void Context::strokeEllipse(Rect r) {
    Path path;
    path.addEllipse(r);
    stroke(path);
}

// Paints the whole current clip, not a shape, so callers clip first to confine it. The colours
// come from the stops alone; the fill colour plays no part. Without stops, or when start and end
// coincide, nothing is painted.
void Context::drawLinearGradient(std::span<const GradientStop> stops, Point start, Point end, bool extendBefore,
                                 bool extendAfter) {
    if (!state_->live() || stops.empty()) return;
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double length = std::hypot(dx, dy);
    // Also keeps the divisions by length below away from zero.
    if (!(length > 0) || !std::isfinite(length)) return;
    cairo_t* cr = state_->cr;

    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (const GradientStop& stop : stops)
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), stop.colour.r, stop.colour.g,
                                          stop.colour.b, std::clamp(stop.colour.a, 0.0, 1.0));
    // Padding carries the end colours on without limit; a side that must not extend is cut off by
    // the clip below.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return;
    }

    cairo_save(cr);
    if (!extendBefore || !extendAfter) {
        // An end without extension: the band beyond it is clipped away, so
        // the gradient leaves it untouched under every blend mode.
        double x1, y1, x2, y2;
        // These extents are in user units, like start and end, so the distances below can be
        // compared with them directly.
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        double reach = 1;
        for (Point corner : {Point{x1, y1}, Point{x2, y1}, Point{x1, y2}, Point{x2, y2}})
            reach = std::max(reach, std::hypot(corner.x - start.x, corner.y - start.y));
        // No visible point lies farther from start than the farthest corner, so this is ample on
        // every side. For a clip from (0, 0) to (100, 100), start (0, 0) and end (30, 40), the
        // length is 50, the corner distance about 141.4 and reach about 332.8.
        reach = reach * 2 + length;
        const double ux = dx / length, uy = dy / length;  // along the gradient
        const double nx = -uy, ny = ux;                   // across it
        // Bounds along the gradient, measured from start. In the example above, with extension
        // after the end only, they run from 0 to about 382.8.
        const double lo = extendBefore ? -reach : 0, hi = extendAfter ? length + reach : length;
        cairo_new_path(cr);
        // The corners go round the band in order; swapping two of them would cross its sides and
        // clip to two triangles.
        cairo_move_to(cr, start.x + ux * lo + nx * reach, start.y + uy * lo + ny * reach);
        cairo_line_to(cr, start.x + ux * hi + nx * reach, start.y + uy * hi + ny * reach);
        cairo_line_to(cr, start.x + ux * hi - nx * reach, start.y + uy * hi - ny * reach);
        cairo_line_to(cr, start.x + ux * lo - nx * reach, start.y + uy * lo - ny * reach);
        cairo_close_path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
    }
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, state_->paint.alpha);
    // Drops the band clip and the gradient source together, so the caller's clip is as before. The
    // pattern's last reference is then ours to release.
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

// Stretches the whole image over r with the image's top row at the greatest y, so it stands
// upright in our y-up space. A side of length 0 is turned away because the scales are inverted
// below.
void Context::drawImage(const DrawImage& image, Rect r) {
    if (!state_->live() || !finite(r) || r.width == 0 || r.height == 0) return;
    cairo_t* cr = state_->cr;
    const double sx = r.width / image.width(), sy = r.height / image.height();

    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.surface_->get());
    // Pattern space is the image's pixels, row 0 at the top. Its first row
    // lies along the rectangle's edge of greatest y: (u, v) -> (x + u sx,
    // maxY - v sy); cairo wants the inverse, user space to pattern space.
    cairo_matrix_t m;
    // Gives u = (x - r.x) / sx and v = (maxY - y) / sy. For a 4 x 2 image in a 40 x 20 rectangle
    // at (10, 20) both scales are 10: the corner (10, 40) maps to pixel corner (0, 0) and (50, 20)
    // to (4, 2).
    cairo_matrix_init(&m, 1 / sx, 0, 0, -1 / sy, -r.x / sx, r.maxY() / sy);
    cairo_pattern_set_matrix(pattern, &m);
    // Padding keeps the edge pixels whole up to the rectangle's border; the
    // clip below stops the image there.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, toCairo(state_->paint.interpolation));

    // Keeps the rectangle's clip and the image source from outliving this call.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    // Paints through the clip, so the context's alpha fades the image as a whole on top of its own
    // alpha.
    cairo_paint_with_alpha(cr, state_->paint.alpha);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace orielux
