// SPDX-License-Identifier: MIT
// The lancets: backing glass, field, border band with pearls, fillet strip
// with beads, head light, medallions and bosses.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "design/tracery.h"
#include "glazing/glazier.h"
#include "glazing/shading.h"

namespace orielux {
namespace {

constexpr double kPi = std::numbers::pi;

// The lancet's pointed outline shrunk by `inset` on both sides.
Path archOutline(double left, double right, double inset) {
    const double l = left + inset, r = right - inset, radius = right - left - 2 * inset;
    Path path;
    path.moveTo({l, 1160});
    path.lineTo({l, 300});
    path.arc({r, 300}, radius, kPi, 4 * kPi / 3);
    path.arc({l, 300}, radius, 5 * kPi / 3, 2 * kPi);
    path.lineTo({r, 1160});
    path.close();
    return path;
}

Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

}  // namespace

void Glazier::lancet(int k) {
    const WindowPalette& palette = design_.palette;
    const double L = Tracery::lancetLeft(k), R = Tracery::lancetRight(k), C = Tracery::lancetCentre(k);
    // Mirrored lancets share an outline: the design's three serve five.
    static_assert((Tracery::kLancets + 1) / 2 == 3);
    const int i = std::min(k, Tracery::kLancets - 1 - k);
    const Shape shape = design_.shapes[std::size_t(i)];
    const auto& rows = Tracery::rows;
    const auto& bars = Tracery::bars;

    // Backing glass, its came along the whole opening.
    piece(archOutline(L, R, 0), palette.fillet, 3.2);

    // Field: the inside at inset 29 with holes for the medallions, the head
    // light and the bosses; its glass is clipped to the inside only.
    {
        const Path inside = archOutline(L, R, 29);
        auto field = std::make_shared<Path>(inside);
        for (double y : rows) field->addPath(outline(shape, {C, y}, 92));
        field->addPath(outline(Shape::circle, {C, 208}, 54));
        for (double y : bars) field->addPath(outline(Shape::lozenge, {C, y}, 17));
        std::shared_ptr<const Path> fieldPath = std::move(field);
        d_.save();
        d_.clip(inside, FillRule::nonZero);
        if (palette.quarries) quarries(k, fieldPath);
        else lattice(k, fieldPath);
        d_.restore();
    }

    // Border band of short segments, with a pearl on every second joint.
    {
        const ArchCurve outer{L + 4, R - 4, 300, 1160};
        const ArchCurve inner{L + 22, R - 22, 300, 1160};
        const RGB colour = palette.borders[std::size_t(k) % palette.borders.size()];
        int count = 0;
        for (int s = 0; s < 4; ++s) {
            const double length = (s == 0 || s == 3) ? 860.0 : (R - L - 8) * kPi / 3;
            const int n = std::max(1, int(std::round(length / 36)));
            for (int j = 0; j < n; ++j) {
                const double t0 = s + double(j) / n;
                const double t1 = s + double(j + 1) / n;
                Path segment;
                for (int q = 0; q <= 4; ++q) {
                    const Point p = outer.point(t0 + (t1 - t0) * q / 4);
                    if (q == 0) segment.moveTo(p);
                    else segment.lineTo(p);
                }
                for (int q = 4; q >= 0; --q) segment.lineTo(inner.point(t0 + (t1 - t0) * q / 4));
                segment.close();
                piece(segment, colour, 2.6);
                if (count % 2 == 1)
                    piece(outline(Shape::lozenge, midpoint(outer.point(t0), inner.point(t0)), 5.5), Pot::gold, 1.8);
                ++count;
            }
        }
    }

    // Fillet strip, a very dark tone of the fillet colour, cames on both edges.
    {
        Path strip = archOutline(L, R, 22);
        strip.addPath(archOutline(L, R, 29));
        const RGB dark{paint.r + (palette.fillet.r - paint.r) * 0.18, paint.g + (palette.fillet.g - paint.g) * 0.18,
                       paint.b + (palette.fillet.b - paint.b) * 0.18};
        piece(strip, dark, 2.6, true);
    }

    // Beads along the middle of the strip: plain fills, no came, no draw.
    const Colour bead{std::min(palette.fillet.r * 1.05, 1.0), std::min(palette.fillet.g * 1.05, 1.0),
                      std::min(palette.fillet.b * 1.05, 1.0), 1};
    for (Point p : ArchCurve{L + 25.5, R - 25.5, 300, 1160}.points(7.4)) {
        if (trace_ && trace_->bead) trace_->bead(p);
        d_.fillEllipse({p.x - 2.5, p.y - 2.5, 5, 5}, bead);
    }

    // Head light and the three medallions.
    medallion({C, 208}, 54, Shape::circle, Pattern::rosette, palette.ring);
    for (std::size_t j = 0; j < 3; ++j) {
        const Pattern pattern = design_.patterns[(std::size_t(i) + j) % design_.patterns.size()];
        medallion({C, rows[j]}, 92, shape, pattern, palette.ring);
    }

    // Bosses where the saddle bars will cross.
    for (double y : bars) {
        piece(outline(Shape::lozenge, {C, y}, 17), Pot::gold, 2.6);
        piece(outline(Shape::lozenge, {C, y}, 7), palette.cores[1], 2.6);
    }
}

}  // namespace orielux
