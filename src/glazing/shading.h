// SPDX-License-Identifier: MIT
#pragma once
// Everything the glass painter draws goes through one seam: plain fills and
// strokes, the shading of a piece of glass (its gradient and the overlay of
// the cord image), the noise laid over the window and the matte multiplied
// into it, with a clip that is saved and restored as a whole.
//
// Two shadings paint the same glass: the plain one through the drawing
// context (cairo), the reference; and the fast one, which records the calls
// and paints them with a rasteriser and pixel loops of its own, in
// horizontal bands on several threads (glazing/fast_shading.h).
//
// All geometry is in reference units (1600 x 1000, y down); each shading
// knows the transform from there to its bitmap.

#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "draw/affine.h"
#include "draw/context.h"
#include "draw/path.h"

namespace orielux {

// Where the cord image lies over a piece: a frame moved to `centre` and
// turned by `angleRad` (reference units), and the rectangle of that frame the
// image is stretched into, its first row along the edge of greatest y.
struct CordPlacement {
    Point centre;
    double angleRad = 0;
    Rect rect;
};

// One piece of glass as the shading paints it: the outline filled with a
// linear gradient from `dark` at `start` to `light` at `end`, extended past
// both ends; then, when `cords` is present, the cord image laid over it with
// the overlay blend mode at alpha 0.45 and medium interpolation. Nothing is
// painted outside the outline (under `rule`) nor outside `within` (even-odd)
// when that is present, nor outside the current clip. All in reference units.
struct PieceShade {
    const Path* outline = nullptr;
    FillRule rule = FillRule::nonZero;
    const Path* within = nullptr;
    Colour dark;
    Colour light;
    Point start;
    Point end;
    std::optional<CordPlacement> cords;
};

// How a path is stroked: width in reference units, join and cap.
struct StrokeStyle {
    double width = 1;
    LineJoin join = LineJoin::miter;
    LineCap cap = LineCap::butt;
};

// One group of cames as the matte sees it: every outline of the group in
// `path`, shown only inside `clip` (even-odd) when there is one.
struct MatteLead {
    const Path* clip = nullptr;
    const Path* path = nullptr;
    double width = 0;
};

class GlassShading {
public:
    virtual ~GlassShading() = default;

    // The clip, saved and restored as a whole; clip narrows it to the path's
    // inside under the rule.
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void clip(const Path& path, FillRule rule) = 0;

    // Source-over fills and strokes of one colour.
    virtual void fill(const Path& path, FillRule rule, Colour colour) = 0;
    virtual void fillRect(Rect rect, Colour colour) = 0;
    virtual void stroke(const Path& path, const StrokeStyle& style, Colour colour) = 0;
    // The ellipse inscribed in `rect`, as a path holding it alone would be.
    virtual void fillEllipse(Rect rect, Colour colour);
    virtual void strokeEllipse(Rect rect, const StrokeStyle& style, Colour colour);

    // Paints one large piece (see PieceShade).
    virtual void piece(const PieceShade& shade) = 0;

    // Overlays the grey noise image at `alpha` with the overlay blend mode,
    // stretched once into `rect` (reference units, first row along the edge
    // of greatest y), inside the window's openings only.
    virtual void noise(const GreyImage& image, Rect rect, double alpha) = 0;

    // The matte: a grey mask of half the bitmap's size (whole pixels,
    // truncated), white, with every group of cames stroked on it in black at
    // 2.2 times its width with round joins, blurred by a Gaussian of `unit` x
    // 3 mask pixels (six reference units) with its edges extended, and
    // multiplied into the glass at `alpha` inside the window's openings,
    // stretched over the whole bitmap of `pixels`. `transform` is the
    // render's (reference units to the bitmap's own space, y up). No matte
    // when the mask would be less than a pixel wide or high.
    virtual void matte(const std::vector<MatteLead>& leads, Size pixels, const Affine& transform, double unit,
                       double alpha) = 0;
};

// The reference shading: every operation through the drawing context.
// `cords` is the cord image of the pieces (absent: PieceShade::cords is
// never set). The context must outlive the shading.
std::unique_ptr<GlassShading> plainShading(Context& context, const std::optional<GreyImage>& cords);

}  // namespace orielux
