#pragma once
// The glass painter's per-pixel work, behind one seam: shading a piece of
// glass (its gradient and the overlay of the cord image), laying the noise
// over the window and multiplying the matte into the glass. Everything else
// the painter draws (flat small pieces, cames, beads, motifs, seeds, bars) is
// cheap by comparison and goes straight to the drawing context.
//
// A shading paints into the context it was made for, in the order it is
// called, interleaved with the painter's own drawing; a faster shading may
// take the place of the plain one as long as it paints the same glass.

#include <memory>
#include <optional>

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
// when that is present. All in reference units.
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

class GlassShading {
public:
    virtual ~GlassShading() = default;

    // Paints one large piece (see PieceShade).
    virtual void piece(const PieceShade& shade) = 0;

    // Overlays the grey noise image at `alpha` with the overlay blend mode,
    // stretched once into `rect` (reference units, first row along the edge
    // of greatest y), inside the window's openings only.
    virtual void noise(const GreyImage& image, Rect rect, double alpha) = 0;

    // Multiplies the grey mask into the glass at `alpha`, inside the window's
    // openings only: the mask is stretched over the whole bitmap of `pixels`,
    // its first row at the top of the picture. `transform` is the render's
    // (reference units to the bitmap's own space).
    virtual void matte(const GreyImage& mask, Size pixels, const Affine& transform, double alpha) = 0;
};

// The reference shading: every operation through the drawing context.
// `cords` is the cord image of the pieces (absent: PieceShade::cords is
// never set). The context must outlive the shading.
std::unique_ptr<GlassShading> plainShading(Context& context, const std::optional<GreyImage>& cords);

}  // namespace orielux
