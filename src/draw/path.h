// SPDX-License-Identifier: MIT
#pragma once
// Paths as plain values: moves, lines, cubic curves and closes, with arcs,
// quadratic curves, rectangles and ellipses turned into cubics as they are
// added. Pure geometry with no platform behind it, so a path can be built
// once and shared read-only by painters on any thread.
//
// Angles are in radians from +x towards +y. In the y-down reference space an
// arc "with increasing angle" turns clockwise on screen.

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "draw/affine.h"

namespace orielux {

enum class FillRule { nonZero, evenOdd };

class Path {
public:
    enum class Verb : std::uint8_t { move, line, cubic, close };

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);  // stored as a cubic with controls at 2/3
    void cubicTo(Point c1, Point c2, Point end);
    // An arc of the circle (centre, radius) from startRad to endRad. With a
    // current point, a line joins it to the arc's start; without one, the arc
    // starts a new subpath. Increasing: the angle grows from start to end
    // (end is raised by whole turns while it is below start); decreasing: the
    // angle falls (end is lowered by whole turns while it is above start).
    void arc(Point centre, double radius, double startRad, double endRad, bool decreasing = false);
    void close();

    // Closed subpaths of their own.
    void addRect(Rect r);
    void addEllipse(Rect r);  // the ellipse inscribed in r
    // A polyline through the points (a move, then lines); closed when asked.
    void addLines(const std::vector<Point>& points, bool closed);
    // Appends every subpath of another path, transformed.
    void addPath(const Path& other, const Affine& transform = Affine::identity());

    // The smallest rectangle holding the curves themselves (not their control
    // points). An empty path gives the zero rectangle.
    Rect bounds() const;
    // Whether p lies inside the filled path under the rule. Open subpaths
    // count as closed, as a fill treats them.
    bool contains(Point p, FillRule rule) const;
    int subpathCount() const;
    bool empty() const { return verbs_.empty(); }

    // The path flattened into closed polygons (each subpath one polygon),
    // within `tolerance` of the curves.
    std::vector<std::vector<Point>> polygons(double tolerance = 0.01) const;

    const std::vector<Verb>& verbs() const { return verbs_; }
    const std::vector<Point>& points() const { return points_; }  // move/line: 1, cubic: 3, close: 0

    bool operator==(const Path&) const = default;

private:
    // Starts a subpath where a drawing verb needs one: at `fallback` without a
    // current point, at the closed subpath's start right after a close.
    void openIfNeeded(Point fallback);

    std::vector<Verb> verbs_;
    std::vector<Point> points_;
    Point start_;  // first point of the current subpath
    Point current_;
    bool hasCurrent_ = false;
    bool afterClose_ = false;  // the last verb closed a subpath
};

}  // namespace orielux
