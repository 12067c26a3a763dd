// SPDX-License-Identifier: MIT
// The lancets' fields: quarries (a regular net of diamonds with painted
// flowers) or the lattice (a net with displaced corners and painted rings).

#include <algorithm>
#include <cmath>
#include <numbers>

#include "design/tracery.h"
#include "glazing/glazier.h"
#include "glazing/shading.h"

namespace orielux {
namespace {

constexpr double kPi = std::numbers::pi;

// The net's frame: turned by 45 degrees, then moved onto the lancet's
// centre line at y = 600.
struct NetFrame {
    double originX;
    double cs = std::cos(kPi / 4);
    double sn = std::sin(kPi / 4);

    Point operator()(double x, double y) const { return {originX + x * cs - y * sn, 600 + x * sn + y * cs}; }
};

// The half-open box a pane's centre must fall in.
struct Bounds {
    double minX, maxX, minY, maxY;
    bool contains(Point p) const { return minX <= p.x && p.x < maxX && minY <= p.y && p.y < maxY; }
};

Colour motifColour(double alpha) {
    return {std::min(Glazier::paint.r, 1.0), std::min(Glazier::paint.g, 1.0), std::min(Glazier::paint.b, 1.0), alpha};
}

}  // namespace

void Glazier::quarries(int k, const std::shared_ptr<const Path>& field) {
    const double L = Tracery::lancetLeft(k);
    const NetFrame T{Tracery::lancetCentre(k)};
    const Bounds bounds{L - 34, L + 286, 40, 1200};
    std::vector<Point> motifs;

    for (int h = -30; h < 30; ++h) {
        for (int i = -30; i < 30; ++i) {
            const double x = 34.0 * i, y = 34.0 * h;
            const Point m = T(x + 17, y + 17);
            if (!bounds.contains(m)) continue;
            Path pane;
            pane.addLines({T(x, y), T(x + 34, y), T(x + 34, y + 34), T(x, y + 34)}, true);
            const RGB colour = pick(design_.palette.grounds[0]);
            piece(pane, colour, 2.2, false, nullptr, field);
            motifs.push_back(m);
            const Point corner = T(x, y);
            if (field->contains(corner, FillRule::evenOdd)) joints_.push_back(corner);
        }
    }

    // A flower of four petals on every quarry, only where the field shows.
    d_.save();
    d_.clip(*field, FillRule::evenOdd);
    const StrokeStyle line{1, LineJoin::miter, LineCap::butt};
    Path petal;
    petal.addEllipse({2, -2.2, 7.5, 4.4});
    for (Point m : motifs) {
        Path petals;
        for (double turn : {0.0, kPi / 2, kPi, 3 * kPi / 2})
            petals.addPath(petal, Affine::translation(m.x, m.y).after(Affine::rotation(turn)));
        d_.stroke(petals, line, motifColour(0.58));
        d_.fillEllipse({m.x - 1.6, m.y - 1.6, 3.2, 3.2}, motifColour(0.5));
    }
    d_.restore();
}

void Glazier::lattice(int k, const std::shared_ptr<const Path>& field) {
    const double L = Tracery::lancetLeft(k);
    const NetFrame T{Tracery::lancetCentre(k)};
    const Bounds bounds{L - 30, L + 282, 40, 1200};
    const std::uint64_t seed = design_.seed;

    // Every net vertex has one displaced position, shared by the four panes
    // that meet there; a hash of the seed, not a draw.
    constexpr int kFirst = -34, kLast = 34;  // vertices kFirst..kLast on both axes
    constexpr int kSide = kLast - kFirst + 1;
    std::vector<Point> vertices(std::size_t(kSide) * kSide);
    for (int b = kFirst; b <= kLast; ++b) {
        for (int a = kFirst; a <= kLast; ++a) {
            const std::uint64_t key =
                (std::uint64_t(std::int64_t(a)) * 73856093ull) ^ (std::uint64_t(std::int64_t(b)) * 19349663ull);
            SplitMix64 jitter(seed + key);
            const double u = jitter.unit();
            const double w = jitter.unit();
            const Point p = T(30.0 * a, 30.0 * b);
            vertices[std::size_t(b - kFirst) * kSide + std::size_t(a - kFirst)] = {p.x + (u * 2 - 1) * 1.6,
                                                                                   p.y + (w * 2 - 1) * 1.6};
        }
    }
    auto V = [&](int a, int b) { return vertices[std::size_t(b - kFirst) * kSide + std::size_t(a - kFirst)]; };

    const Mix& mix = design_.palette.grounds[std::size_t(k) % design_.palette.grounds.size()];
    std::vector<Point> motifs;
    for (int b = kFirst; b < kLast; ++b) {
        for (int a = kFirst; a < kLast; ++a) {
            const Point p0 = V(a, b), p1 = V(a + 1, b), p2 = V(a + 1, b + 1), p3 = V(a, b + 1);
            const Point m{(p0.x + p1.x + p2.x + p3.x) * 0.25, (p0.y + p1.y + p2.y + p3.y) * 0.25};
            if (!bounds.contains(m)) continue;
            Path pane;
            pane.addLines({p0, p1, p2, p3}, true);
            const RGB colour = pick(mix);
            piece(pane, colour, 2.2, false, nullptr, field);
            motifs.push_back(m);
            if (bounds.contains(p0) && field->contains(p0, FillRule::evenOdd)) joints_.push_back(p0);
        }
    }

    // A quatrefoil of rings on every pane, only where the field shows.
    d_.save();
    d_.clip(*field, FillRule::evenOdd);
    const StrokeStyle line{0.9, LineJoin::miter, LineCap::butt};
    constexpr double r = 2.6;
    for (Point m : motifs) {
        for (Point o : {Point{r, 0}, Point{-r, 0}, Point{0, r}, Point{0, -r}})
            d_.strokeEllipse({m.x + o.x - r, m.y + o.y - r, 2 * r, 2 * r}, line, motifColour(0.26));
        d_.fillEllipse({m.x - 1, m.y - 1, 2, 2}, motifColour(0.3));
    }
    d_.restore();
}

}  // namespace orielux
