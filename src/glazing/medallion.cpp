// SPDX-License-Identifier: MIT
// Medallions (ring, fillet, ground, lobe discs and one of four fillings) and
// rosettes.

#include <cmath>
#include <numbers>

#include "design/tracery.h"
#include "glazing/glazier.h"

namespace orielux {
namespace {

constexpr double kPi = std::numbers::pi;

Point dir(double angleRad) { return {std::cos(angleRad), std::sin(angleRad)}; }
// With y pointing down, growing angles turn clockwise on the window: an angle of kPi / 2 gives the
// point straight below c.
Point along(Point c, double distance, double angleRad) {
    const Point d = dir(angleRad);
    return {c.x + distance * d.x, c.y + distance * d.y};
}

RGB mixed(RGB from, RGB to, double amount) {
    return {from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount, from.b + (to.b - from.b) * amount};
}

// How much of a shape's size its filling may use. A quatrefoil medallion with R = 92 gets rho =
// 0.8 * 92 * 0.7, about 51.5, where a circle gets 73.6.
double sizeFactor(Shape shape) {
    switch (shape) {
    case Shape::circle: return 1;
    case Shape::quatrefoil: return 0.7;
    case Shape::lozenge: return 0.76;
    case Shape::barbed: return 0.72;
    }
    return 1;
}

// The band between two radii over [a0, a1]: out along the outer arc, back
// along the inner one.
Path spoke(Point c, double outerR, double innerR, double a0, double a1) {
    Path path;
    path.arc(c, outerR, a0, a1);
    // The second arc runs backwards from a1 to a0, so the outline goes round the band once and
    // close() adds the last straight side.
    path.arc(c, innerR, a1, a0, true);
    path.close();
    return path;
}

}  // namespace

// Paints from the outside in, each later piece covering the middle of what lies below. The pieces
// and the phase draw from rng_, so their order fixes the tones of everything painted afterwards.
void Glazier::medallion(Point c, double R, Shape shape, Pattern pattern, RGB ring) {
    const WindowPalette& palette = design_.palette;
    const auto& cores = palette.cores;
    const Path outer = outline(shape, c, R);
    const Path mid = outline(shape, c, 0.85 * R);
    const Path inner = outline(shape, c, 0.8 * R);

    // Ring of twelve segments, painted and leaded only inside the band.
    auto bandPath = std::make_shared<Path>(outer);
    // Under the even-odd rule the area inside mid counts twice and drops out, which leaves the
    // band between the two outlines.
    bandPath->addPath(mid);
    // All twelve wedges share this one object. Lead groups compare clips by identity, so their
    // cames fall into a single group; a new path for each wedge would make twelve.
    const std::shared_ptr<const Path> band = std::move(bandPath);
    const RGB tinted = mixed(ring, Pot::amber, 0.22);
    for (int k = 0; k < 12; ++k) {
        const double a = k * 2 * kPi / 12;
        Path wedge;
        wedge.moveTo(c);
        // The wedge reaches to 2 * R, well past the outline, so that the band alone shapes its
        // ends and only its straight sides show as cames.
        wedge.arc(c, 2 * R, a, a + kPi / 6);
        wedge.close();
        piece(wedge, k % 2 == 0 ? ring : tinted, 2.2, false, band, band);
    }
    // The wedges' cames do not follow the band's edges, so these are added here, without a clip
    // that would hide half their width.
    addLead(outer, nullptr, 3);
    addLead(mid, nullptr, 2.2);

    // Fillet and ground.
    Path fillet = mid;
    fillet.addPath(inner);
    piece(fillet, palette.fillet, 1.8, true);
    piece(inner, palette.behind, 1.8);

    if (shape == Shape::quatrefoil || shape == Shape::barbed)
        for (double angle : {0.0, kPi / 2, kPi, 3 * kPi / 2})
            piece(outline(Shape::circle, along(c, 0.55 * R, angle), 0.09 * R), cores[0], 1.6);

    const double rho = 0.8 * R * sizeFactor(shape);
    // Drawn for every pattern, though only rosette and star use it, so the sequence up to the
    // filling is the same for all. kPi / 8 is half the step between two of the eight petals or
    // spikes.
    const double phase = rng_.unit() < 0.5 ? 0.0 : kPi / 8;

    switch (pattern) {
    case Pattern::rosette: rosette(c, rho, phase); break;
    case Pattern::star: {
        for (int k = 0; k < 8; ++k) {
            const double theta = phase + k * kPi / 4;
            Path spike;
            spike.addLines({along(c, 0.56 * rho, theta - kPi / 8), along(c, 0.95 * rho, theta),
                            along(c, 0.56 * rho, theta + kPi / 8)},
                           true);
            piece(spike, k % 2 == 0 ? cores[1] : cores[2], 2.6);
            piece(outline(Shape::circle, along(c, 0.8 * rho, theta + kPi / 8), 0.09 * rho), cores[3], 1.6);
        }
        std::vector<Point> corners;
        // These are the same corners the spikes stand on, so the octagon closes the star's middle
        // without gaps.
        for (int k = 0; k < 8; ++k) corners.push_back(along(c, 0.56 * rho, phase + k * kPi / 4 + kPi / 8));
        Path octagon;
        octagon.addLines(corners, true);
        piece(octagon, cores[0], 2.6);
        piece(outline(Shape::circle, c, 0.22 * rho), cores[0], 2.6);
        piece(outline(Shape::circle, c, 0.22 * rho * 0.42), Pot::paleAmber, 1.6);
        break;
    }
    case Pattern::wheel:
        for (int k = 0; k < 16; ++k) {
            // The sixteen outer segments start 11.25 degrees round, so the inner joint at 45
            // degrees meets the middle of the outer segment from 33.75 to 56.25.
            const double a0 = k * kPi / 8 + kPi / 16;
            piece(spoke(c, 0.95 * rho, 0.6 * rho, a0, a0 + kPi / 8), k % 2 == 0 ? cores[2] : cores[1], 2.6);
        }
        for (int k = 0; k < 8; ++k) {
            const double a0 = k * kPi / 4;
            piece(spoke(c, 0.6 * rho, 0.3 * rho, a0, a0 + kPi / 4), k % 2 == 0 ? cores[1] : cores[0], 2.6);
        }
        piece(outline(Shape::circle, c, 0.3 * rho), cores[0], 2.6);
        piece(outline(Shape::circle, c, 0.3 * rho * 0.42), Pot::paleAmber, 1.6);
        break;
    case Pattern::foil:
        // Largest first, since each disc covers the middle of the one before.
        piece(outline(Shape::quatrefoil, c, 0.95 * rho), cores[1], 2.6);
        piece(outline(Shape::circle, c, 0.46 * rho), cores[2], 2.6);
        piece(outline(Shape::circle, c, 0.24 * rho), cores[0], 2.6);
        piece(outline(Shape::circle, c, 0.24 * rho * 0.42), Pot::paleAmber, 1.6);
        break;
    }
}

void Glazier::rosette(Point c, double R, double phase) {
    const auto& cores = design_.palette.cores;
    for (int k = 0; k < 8; ++k) {
        const double theta = phase + k * kPi * 0.25;
        // The petals start at 0.24 * R, just inside the centre disc of 0.25 * R, which is painted
        // last and hides their points.
        const Point base = along(c, 0.24 * R, theta);
        Path petal;
        petal.moveTo(base);
        // The control points lie 0.4 radians to either side, which makes the petal bulge to about
        // 0.12 * R from its axis halfway along.
        petal.quadTo(along(c, 0.62 * R, theta + 0.4), along(c, 0.95 * R, theta));
        petal.quadTo(along(c, 0.62 * R, theta - 0.4), base);
        petal.close();
        piece(petal, k % 2 == 0 ? cores[1] : cores[2], 2.6);
    }
    piece(outline(Shape::circle, c, 0.25 * R), cores[0], 2.6);
    piece(outline(Shape::circle, c, 0.25 * R * 0.42), Pot::paleAmber, 1.6);
}

}  // namespace orielux
