// SPDX-License-Identifier: MIT
#include "design/tracery.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace orielux {
namespace {

constexpr double kPi = std::numbers::pi;

Path buildOpenings() {
    Path openings;
    // The lancets: straight sides and an equilateral pointed head, each
    // half an arc of the lancet's width centred on the opposite springing
    // point.
    for (int k = 0; k < Tracery::kLancets; ++k) {
        const double left = Tracery::lancetLeft(k), right = Tracery::lancetRight(k);
        Path lancet;
        lancet.moveTo({left, 1160});
        lancet.lineTo({left, 300});
        lancet.arc({right, 300}, Tracery::kLancetWidth, kPi, 4 * kPi / 3);
        lancet.arc({left, 300}, Tracery::kLancetWidth, 5 * kPi / 3, 2 * kPi);
        lancet.lineTo({right, 1160});
        lancet.close();
        openings.addPath(lancet);
    }
    // The spandrel quatrefoils: four half-circle lobes of radius 28, the
    // same figure as the quatrefoil outline of radius 56.
    for (Point c : Tracery::spandrels()) {
        Path foil;
        foil.moveTo({c.x + 28 + 28 * std::cos(-kPi / 2), c.y - 28});
        foil.arc({c.x + 28, c.y}, 28, -kPi / 2, kPi / 2);
        foil.arc({c.x, c.y + 28}, 28, 0, kPi);
        foil.arc({c.x - 28, c.y}, 28, kPi / 2, 3 * kPi / 2);
        foil.arc({c.x, c.y - 28}, 28, kPi, 2 * kPi);
        foil.close();
        openings.addPath(foil);
    }
    // The round lights above the apexes.
    for (Point centre : Tracery::crowns()) {
        Path crown;
        crown.addEllipse({centre.x - 19, centre.y - 19, 38, 38});
        openings.addPath(crown);
    }
    return openings;
}

}  // namespace

namespace Tracery {

std::vector<Point> spandrels() {
    std::vector<Point> centres;
    for (int g = 0; g < kPiers; ++g) centres.push_back({pierCentre(g), 112});
    return centres;
}

std::vector<Point> crowns() {
    std::vector<Point> centres;
    for (int k = 0; k < kLancets; ++k) centres.push_back({lancetCentre(k), 36});
    return centres;
}

const Path& openings() {
    // Never destroyed, as it is read by painting threads that may still run
    // while a process's statics are torn down.
    static const Path& path = *new Path(buildOpenings());
    return path;
}

}  // namespace Tracery

Point ArchCurve::point(double t) const {
    assert(std::isfinite(t));
    if (std::isnan(t)) t = 0;
    const double i = std::clamp(std::trunc(t), 0.0, 3.0);
    const double f = std::clamp(t - i, 0.0, 1.0);
    const double w = right - left, h = base - spring;
    switch (int(i)) {
    case 0: return {left, base - h * f};
    case 1: {
        const double a = kPi + f * kPi / 3;
        return {right + w * std::cos(a), spring + w * std::sin(a)};
    }
    case 2: {
        const double a = 5 * kPi / 3 + f * kPi / 3;
        return {left + w * std::cos(a), spring + w * std::sin(a)};
    }
    default: return {right, spring + h * f};
    }
}

std::vector<Point> ArchCurve::points(double every) const {
    assert(every > 0 && std::isfinite(every));
    std::vector<Point> result;
    if (!(every > 0) || !std::isfinite(every)) return result;
    const double sideLength = base - spring, arcLength = (right - left) * kPi / 3;
    for (int i = 0; i < 4; ++i) {
        const double length = i == 0 || i == 3 ? sideLength : arcLength;
        const double n = std::round(length / every);  // halves away from zero
        const long count = n >= 1 ? long(n) : 1;
        for (long j = 0; j < count; ++j) result.push_back(point(i + double(j) / double(count)));
    }
    return result;
}

Path outline(Shape shape, Point centre, double r) {
    const double cx = centre.x, cy = centre.y;
    Path path;
    switch (shape) {
    case Shape::circle:
        path.addEllipse({cx - r, cy - r, 2 * r, 2 * r});
        path.close();
        return path;
    case Shape::lozenge:
        path.addLines({{cx, cy - 1.22 * r}, {cx + r, cy}, {cx, cy + 1.22 * r}, {cx - r, cy}}, true);
        return path;
    case Shape::quatrefoil:
    case Shape::barbed: {
        // Four half-circle lobes of radius h whose centres lie h from the
        // centre; the barbed outline shortens each lobe by e at both ends and
        // fills the gaps with spikes out to 0.8 r on the diagonals.
        const bool barbed = shape == Shape::barbed;
        const double h = r / 2;
        const double e = barbed ? 0.42 : 0;
        auto barb = [&](double angle) { return Point{cx + 0.8 * r * std::cos(angle), cy + 0.8 * r * std::sin(angle)}; };
        path.moveTo({cx + h + h * std::cos(e - kPi / 2), cy + h * std::sin(e - kPi / 2)});
        path.arc({cx + h, cy}, h, e - kPi / 2, kPi / 2 - e);
        if (barbed) path.lineTo(barb(kPi / 4));
        path.arc({cx, cy + h}, h, e, kPi - e);
        if (barbed) path.lineTo(barb(3 * kPi / 4));
        path.arc({cx - h, cy}, h, kPi / 2 + e, 3 * kPi / 2 - e);
        if (barbed) {
            path.lineTo(barb(5 * kPi / 4));
            path.arc({cx, cy - h}, h, kPi + e, 2 * kPi - e);
            path.lineTo(barb(7 * kPi / 4));
        } else {
            path.arc({cx, cy - h}, h, kPi, 2 * kPi);
        }
        path.close();
        return path;
    }
    }
    return path;
}

}  // namespace orielux
