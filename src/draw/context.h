// SPDX-License-Identifier: MIT
#pragma once
// Our 2D drawing layer: bitmaps, images and a drawing context with a saved
// and restored painting state. It wraps cairo; nothing else includes cairo.
//
// What it does not do: colour management (every colour and pixel is an
// sRGB-encoded value and is painted as it stands), text, or any output other
// than CPU bitmaps.
//
// Coordinates. A context's own space is the bitmap's with its origin at the
// bottom-left corner and y up, one unit per pixel; painters reach their
// y-down reference space by concatenating a flipping transform, e.g.
// (a = s, d = -s, ty = height) for a uniform scale s. An image drawn into a
// rectangle has its first row along the rectangle's edge of greatest y in the
// current user space (so in a y-down space, the row at the bottom edge).
//
// Threads: a bitmap and its contexts belong to the one thread that paints
// them. Every fill and stroke is anti-aliased.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/geometry.h"
#include "base/image.h"
#include "base/limits.h"
#include "draw/affine.h"
#include "draw/path.h"

namespace orielux {

// An sRGB colour with a straight (not premultiplied) alpha. On a grey bitmap
// only the level of the colour counts: black stays black, white stays white.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
    static Colour grey(double level, double alpha = 1) { return {level, level, level, alpha}; }
    bool operator==(const Colour&) const = default;
};

struct GradientStop {
    double location = 0;  // 0 to 1
    Colour colour;
};

enum class BlendMode { normal, overlay, multiply, copy };
enum class LineJoin { miter, round, bevel };
enum class LineCap { butt, round, square };
enum class Interpolation { medium, high };

class Surface;  // the cairo surface behind a bitmap or an image

// How a bitmap fails in the test seam below: it is refused (absent), or its
// allocation throws std::bad_alloc.
enum class BitmapFault { refuse, throwBadAlloc };

// Test seam: makes the next `count` bitmaps, grey bitmaps or images fail to
// be made, as if memory had run out, after letting `after` of them be made.
// Nothing in the product calls it, so by default nothing fails. Counts are
// process-wide and safe to use from any thread; a new call replaces the last.
void failNextBitmaps(int count, int after = 0, BitmapFault fault = BitmapFault::refuse);
// The refusals of the last failNextBitmaps call that have not happened yet.
int pendingBitmapRefusals();

// The widest and tallest bitmap the drawing library can make (its image
// surfaces are at most 32767 pixels on a side). The largest picture lies
// within it.
inline constexpr int kMaxBitmapSide = 32767;
static_assert(kMaxPictureSide <= kMaxBitmapSide);

// A colour bitmap: premultiplied sRGB RGBA, 8 bits per component, zero
// (transparent black) when made.
class Bitmap {
public:
    // nullopt for a size of 0 or less, one over kMaxBitmapSide on a side, or
    // one too large to allocate.
    static std::optional<Bitmap> create(int width, int height);

    int width() const;
    int height() const;
    // A copy of the pixels in R, G, B, A byte order, top row first.
    RgbaImage image() const;

    Bitmap(Bitmap&&) noexcept;
    Bitmap& operator=(Bitmap&&) noexcept;
    ~Bitmap();

private:
    friend class Context;
    explicit Bitmap(std::unique_ptr<Surface> surface);
    std::unique_ptr<Surface> surface_;
};

// A grey bitmap: one level per pixel, 0 black to 255 white, zero (black)
// when made.
class GreyBitmap {
public:
    static std::optional<GreyBitmap> create(int width, int height);

    int width() const;
    int height() const;
    GreyImage image() const;

    GreyBitmap(GreyBitmap&&) noexcept;
    GreyBitmap& operator=(GreyBitmap&&) noexcept;
    ~GreyBitmap();

private:
    friend class Context;
    explicit GreyBitmap(std::unique_ptr<Surface> surface);
    std::unique_ptr<Surface> surface_;
};

// An image that can be drawn, made from bytes (copied). Smoothing is allowed
// when it is scaled.
class DrawImage {
public:
    // nullopt when the bytes do not match the size or the size is 0.
    static std::optional<DrawImage> fromGrey(const GreyImage& image);
    static std::optional<DrawImage> fromRgba(const RgbaImage& image);

    int width() const;
    int height() const;

    DrawImage(DrawImage&&) noexcept;
    DrawImage& operator=(DrawImage&&) noexcept;
    ~DrawImage();

private:
    friend class Context;
    explicit DrawImage(std::unique_ptr<Surface> surface);
    std::unique_ptr<Surface> surface_;
};

// A drawing context on one bitmap. The bitmap must outlive the context.
// Initial state: identity transform (the bitmap's own space, y up), fill and
// stroke opaque black, line width 1, miter joins, butt caps, blend normal,
// alpha 1, interpolation high, no clip.
class Context {
public:
    explicit Context(Bitmap& bitmap);
    explicit Context(GreyBitmap& bitmap);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The whole painting state (transform, colours, line style, blend mode,
    // alpha, interpolation, clip) is saved and restored together.
    void save();
    void restore();

    void concat(const Affine& t);  // t acts before the current transform
    void translate(double x, double y);
    void rotate(double angleRad);
    Affine transform() const;  // user space to the bitmap's own space

    void setFillColour(Colour c);
    void setStrokeColour(Colour c);
    void setLineWidth(double width);
    void setLineJoin(LineJoin join);
    void setLineCap(LineCap cap);
    void setBlendMode(BlendMode mode);
    void setAlpha(double alpha);  // multiplies everything drawn
    void setInterpolation(Interpolation quality);

    // Narrows the clip to the path's inside (in user space) under the rule.
    void clip(const Path& path, FillRule rule);
    void clipToRect(Rect r);

    void fill(const Path& path, FillRule rule = FillRule::nonZero);
    void fillRect(Rect r);
    void fillEllipse(Rect r);
    void stroke(const Path& path);
    void strokeEllipse(Rect r);

    // Paints the whole clip with a linear gradient from start to end through
    // the stops, interpolated in sRGB-encoded components. Beyond its ends it
    // is extended with the end colours when asked, else left unpainted.
    void drawLinearGradient(std::span<const GradientStop> stops, Point start, Point end, bool extendBefore,
                            bool extendAfter);

    // Draws the image once, stretched into r (see the header comment for its
    // orientation), under the current blend mode, alpha and interpolation.
    void drawImage(const DrawImage& image, Rect r);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orielux
