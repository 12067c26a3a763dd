// SPDX-License-Identifier: MIT
#pragma once
// The fast glass shading: the painter's calls are recorded with their
// geometry flattened once into the bitmap's pixels, then painted by the
// rasteriser of glazing/raster.h and pixel loops of our own, in horizontal
// bands of the one bitmap, on as many threads as asked. Every band replays
// the same calls clipped to its rows, so the image does not depend on the
// number of bands or threads. Before the bands, every stroke's outline is
// made ready for its unions once; in a band, the pieces and opaque fills
// are rasterised first, and each pixel that one of them covers wholly with
// nothing opaque over it is painted by that one alone (its own runs), so
// that a piece shades its runs wholly and its edges where they show. The
// threads keep their working memory from one painting to the next.
//
// The pixel arithmetic follows the drawing library's own (8-bit
// premultiplied source-over, the separable overlay and multiply blend modes
// of the PDF compositing model, bilinear images, gradients rounded to the
// nearest level), so that both shadings paint the same glass to within a
// level or two; coverage along edges is the exact area, and a stroke's
// coverage that of the union of its contours' outlines, which meet and
// overlap where cames do.
//
// Recording and painting happen on the thread that owns the shading; the
// painting borrows worker threads and returns when they are done.

#include <memory>
#include <optional>

#include "glazing/shading.h"

namespace orielux {

class FastShading final : public GlassShading {
public:
    // A transparent bitmap of `pixels` (whole numbers, at least 1 x 1);
    // `transform` maps reference units into its own space (y up), as for
    // Glazier::render. The pieces' cord image is `cordsSize` pixels square
    // (0: none) and is given before the first painting (giveCords). The
    // bitmap's memory is made ready on a thread of its own meanwhile.
    FastShading(Size pixels, const Affine& transform, int cordsSize);
    // The cord image; an absent one, or one of another size, leaves the
    // pieces without the overlay.
    void giveCords(std::optional<GreyImage> cords);
    ~FastShading() override;
    FastShading(const FastShading&) = delete;
    FastShading& operator=(const FastShading&) = delete;

    void save() override;
    void restore() override;
    void clip(const Path& path, FillRule rule) override;
    void fill(const Path& path, FillRule rule, Colour colour) override;
    void fillRect(Rect rect, Colour colour) override;
    void stroke(const Path& path, const StrokeStyle& style, Colour colour) override;
    void fillEllipse(Rect rect, Colour colour) override;
    void strokeEllipse(Rect rect, const StrokeStyle& style, Colour colour) override;
    void piece(const PieceShade& shade) override;
    void noise(const GreyImage& image, Rect rect, double alpha) override;
    void matte(const std::vector<MatteLead>& leads, Size pixels, const Affine& transform, double unit,
               double alpha) override;

    // Paints everything recorded since the last call, in bands on up to
    // `threads` threads (the calling one among them); 0 or less: one per core.
    void paint(int threads);

    // The bitmap: premultiplied RGBA, top row first. Paint first.
    RgbaImage takeImage();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orielux
