// SPDX-License-Identifier: MIT
#include "draw/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace orielux {
namespace {

// Keeps a path as a list of verbs beside a flat list of points; readers walk both, moving an index
// k on by the number of points each verb owns. The builders all end in moveTo, lineTo, cubicTo and
// close, which keep the current point, subpath start and after-close flag in step. The first verb
// is therefore always a move, which polygons relies on to have a polygon to append to. Queries
// handle cubics through the helpers: turning points for bounds, recursive halving for contains,
// and chords for polygons.
constexpr double kTwoPi = 2 * std::numbers::pi;
// Arcs are split into pieces of at most an eighth of a turn; a cubic then
// stays within 1e-5 of the radius from the true circle.
constexpr double kMaxArcPiece = std::numbers::pi / 4;

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

struct Cubic {
    Point p0, p1, p2, p3;

    Point at(double t) const {
        double u = 1 - t;
        double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
    }

    // de Casteljau halves.
    std::pair<Cubic, Cubic> split() const {
        // m is the curve's point at t = 0.5. Both halves store the same value, so no gap opens
        // between them for a ray to slip through.
        Point a = lerp(p0, p1, 0.5), b = lerp(p1, p2, 0.5), c = lerp(p2, p3, 0.5);
        Point d = lerp(a, b, 0.5), e = lerp(b, c, 0.5);
        Point m = lerp(d, e, 0.5);
        return {{p0, a, d, m}, {m, e, c, p3}};
    }

    // The largest second difference of the control polygon: bounds |B''| / 6.
    double bend() const {
        // B'' runs linearly from 6 times the first difference to 6 times the second, so its length
        // is greatest at one of the ends.
        double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
        double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
        return std::max(std::hypot(ax, ay), std::hypot(bx, by));
    }
};

// Parameters in (0, 1) where one coordinate of a cubic has a turning point.
int extrema(double a0, double a1, double a2, double a3, double out[2]) {
    // B'(t)/3 = A t^2 + B t + C
    double A = -a0 + 3 * a1 - 3 * a2 + a3;
    double B = 2 * (a0 - 2 * a1 + a2);
    double C = a1 - a0;
    int n = 0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1) out[n++] = t;
    };
    double scale = std::max({std::fabs(A), std::fabs(B), std::fabs(C)});
    if (scale == 0) return 0;
    // The cubic term is negligible beside the others, so the derivative is treated as linear and
    // the division by A is avoided. Values 0, 1, 1, 0 give A = 0, B = -2, C = 1 and a turn at t =
    // 0.5.
    if (std::fabs(A) <= 1e-12 * scale) {
        if (B != 0) keep(-C / B);
        return n;
    }
    double disc = B * B - 4 * A * C;
    // With no real root the coordinate only rises or only falls, so its extremes are at the
    // curve's ends.
    if (disc < 0) return 0;
    double root = std::sqrt(disc);
    // The numerically stable pair of roots.
    double q = -0.5 * (B + std::copysign(root, B));
    keep(q / A);
    // q is zero when B and C both are; the double root is then t = 0, which keep has already
    // turned away as an end.
    if (q != 0) keep(C / q);
    return n;
}

// Signed crossings of the ray from p towards +x by the segment a -> b:
// +1 going towards +y, -1 towards -y, half-open in y so that a vertex on the
// ray counts once.
int crossing(Point a, Point b, Point p) {
    // For a ray at y = 5, edges 0 to 5 and 5 to 10 count once, by the second edge, while a peak 0
    // to 5 to 0 counts nothing. A horizontal edge passes neither test, so the divisions never see
    // equal heights.
    if (a.y <= p.y && b.y > p.y) {
        double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        return x > p.x ? 1 : 0;
    }
    if (b.y <= p.y && a.y > p.y) {
        double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        return x > p.x ? -1 : 0;
    }
    return 0;
}

// Crossings of the ray by a cubic, exact up to a tiny flattening tolerance:
// the cubic is halved only where its hull touches the ray.
int crossing(const Cubic& c, Point p, int depth) {
    double minY = std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
    double maxY = std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
    // A cubic stays within the hull of its control points, so a ray that misses their box cannot
    // meet the curve.
    if (p.y < minY || p.y > maxY) return 0;
    double maxX = std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
    if (maxX <= p.x) return 0;
    double minX = std::min({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
    // Wholly right of p, or too small to matter: the chord crosses as the
    // curve does.
    if (minX > p.x || depth >= 40 || (maxX - minX < 1e-9 && maxY - minY < 1e-9)) return crossing(c.p0, c.p3, p);
    auto [first, second] = c.split();
    return crossing(first, p, depth + 1) + crossing(second, p, depth + 1);
}

}  // namespace

void Path::moveTo(Point p) {
    if (!verbs_.empty() && verbs_.back() == Verb::move) {
        points_.back() = p;  // a move straight after a move replaces it
    } else {
        verbs_.push_back(Verb::move);
        points_.push_back(p);
    }
    start_ = current_ = p;
    hasCurrent_ = true;
    afterClose_ = false;
}

// Writes a real move after a close, so every subpath in verbs_ begins with its own. On an empty
// path lineTo(p) thus stores a move to p and a line of no length.
void Path::openIfNeeded(Point fallback) {
    if (!hasCurrent_) moveTo(fallback);
    else if (afterClose_) moveTo(start_);
}

void Path::lineTo(Point p) {
    openIfNeeded(p);
    verbs_.push_back(Verb::line);
    points_.push_back(p);
    current_ = p;
}

void Path::quadTo(Point control, Point end) {
    // Must come before the controls are worked out, since they read current_. From (0, 0) with
    // control (3, 3) and end (6, 0) they become (2, 2) and (4, 2).
    openIfNeeded(control);
    Point c1 = {current_.x + 2.0 / 3.0 * (control.x - current_.x), current_.y + 2.0 / 3.0 * (control.y - current_.y)};
    Point c2 = {end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y)};
    cubicTo(c1, c2, end);
}

void Path::cubicTo(Point c1, Point c2, Point end) {
    openIfNeeded(c1);
    verbs_.push_back(Verb::cubic);
    points_.push_back(c1);
    points_.push_back(c2);
    points_.push_back(end);
    current_ = end;
}

void Path::arc(Point centre, double radius, double startRad, double endRad, bool decreasing) {
    if (!std::isfinite(startRad) || !std::isfinite(endRad) || !std::isfinite(radius)) return;
    if (!decreasing) {
        // From 3/2 pi to 0 the end is raised one turn to 2 pi, a sweep of a quarter turn. An end
        // already above the start is kept, so a sweep may exceed a full turn.
        if (endRad < startRad) endRad += kTwoPi * std::ceil((startRad - endRad) / kTwoPi);
    } else {
        if (endRad > startRad) endRad -= kTwoPi * std::ceil((endRad - startRad) / kTwoPi);
    }
    auto on = [&](double a) { return Point{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)}; };
    Point first = on(startRad);
    // A line joins the current point to the arc; none when they meet already
    // (a move to the arc's start followed by the arc).
    if (!hasCurrent_ || afterClose_) {
        if (!hasCurrent_) moveTo(first);
        else lineTo(first);
    } else if (std::hypot(first.x - current_.x, first.y - current_.y) > 1e-9 * std::max(1.0, std::fabs(radius))) {
        lineTo(first);
    }
    double sweep = endRad - startRad;
    // Tested after the join, so an arc with no sweep or no radius still leaves its line or move.
    if (sweep == 0 || radius == 0) return;
    // The small subtraction absorbs rounding: a quarter turn stays at 2 pieces even if the
    // quotient comes out just above 2.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / kMaxArcPiece - 1e-12)));
    double step = sweep / pieces;
    // This handle length puts the middle of each piece on the circle. A falling angle makes step
    // and k negative, so the same control formulas serve both directions.
    double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    double a0 = startRad;
    for (int i = 0; i < pieces; ++i) {
        // The last piece takes endRad itself, so rounding in the steps cannot shift the arc's end.
        double a1 = i + 1 == pieces ? endRad : startRad + step * (i + 1);
        double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        Point p0 = {centre.x + radius * c0, centre.y + radius * s0};
        Point p3 = {centre.x + radius * c1, centre.y + radius * s1};
        cubicTo({p0.x - k * s0, p0.y + k * c0}, {p3.x + k * s1, p3.y - k * c1}, p3);
        a0 = a1;
    }
}

void Path::close() {
    // Closing twice, or with nothing begun, adds no verb.
    if (!hasCurrent_ || afterClose_) return;
    verbs_.push_back(Verb::close);
    current_ = start_;
    afterClose_ = true;
}

void Path::addRect(Rect r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

void Path::addEllipse(Rect r) {
    // Four quarter curves, turning from +x towards +y like an arc of
    // increasing angle.
    constexpr double kappa = 0.5522847498307936;  // 4/3 (sqrt 2 - 1)
    double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    double rx = r.width / 2, ry = r.height / 2;
    double kx = kappa * rx, ky = kappa * ry;
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    close();
}

void Path::addLines(const std::vector<Point>& points, bool closed) {
    if (points.empty()) return;
    moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) lineTo(points[i]);
    if (closed) close();
}

// Replays the other path through the builders, so the current point and flags end up right, and
// its first move replaces a trailing move here. Transforming control points is enough, because an
// affine map of them maps the whole curve.
void Path::addPath(const Path& other, const Affine& transform) {
    if (other.verbs_.empty()) return;
    std::size_t k = 0;
    for (Verb verb : other.verbs_) {
        switch (verb) {
        case Verb::move: moveTo(transform.apply(other.points_[k++])); break;
        case Verb::line: lineTo(transform.apply(other.points_[k++])); break;
        case Verb::cubic: {
            Point c1 = transform.apply(other.points_[k]);
            Point c2 = transform.apply(other.points_[k + 1]);
            Point end = transform.apply(other.points_[k + 2]);
            k += 3;
            cubicTo(c1, c2, end);
            break;
        }
        case Verb::close: close(); break;
        }
    }
}

Rect Path::bounds() const {
    if (points_.empty()) return {};
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    auto include = [&](Point p) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    };
    std::size_t k = 0;
    Point current;
    for (Verb verb : verbs_) {
        switch (verb) {
        case Verb::move:
        case Verb::line:
            current = points_[k++];
            include(current);
            break;
        case Verb::cubic: {
            Cubic c{current, points_[k], points_[k + 1], points_[k + 2]};
            k += 3;
            include(c.p3);
            double ts[2];
            // A coordinate peaks at an end or a turning point. Heights 0, 1, 1, 0 turn at t = 0.5,
            // where y is 0.75, so the box stops there and not at the controls' 1.
            int n = extrema(c.p0.x, c.p1.x, c.p2.x, c.p3.x, ts);
            for (int i = 0; i < n; ++i) include(c.at(ts[i]));
            n = extrema(c.p0.y, c.p1.y, c.p2.y, c.p3.y, ts);
            for (int i = 0; i < n; ++i) include(c.at(ts[i]));
            current = c.p3;
            break;
        }
        case Verb::close: break;
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool Path::contains(Point p, FillRule rule) const {
    int winding = 0;
    std::size_t k = 0;
    Point start, current;
    bool open = false;
    auto closeSubpath = [&] {
        // Adds the edge back to the start that an open subpath lacks. Clearing the flag keeps a
        // close followed by a move, or by the end of the path, from counting it twice.
        if (open) winding += crossing(current, start, p);
        open = false;
    };
    for (Verb verb : verbs_) {
        switch (verb) {
        case Verb::move:
            closeSubpath();
            start = current = points_[k++];
            open = true;
            break;
        case Verb::line: {
            Point next = points_[k++];
            winding += crossing(current, next, p);
            current = next;
            break;
        }
        case Verb::cubic: {
            Cubic c{current, points_[k], points_[k + 1], points_[k + 2]};
            k += 3;
            winding += crossing(c, p, 0);
            current = c.p3;
            break;
        }
        case Verb::close:
            closeSubpath();
            current = start;
            break;
        }
    }
    closeSubpath();
    // Each crossing is +1 or -1, so the sum has the parity of their number. Inside two nested
    // circles turning the same way it is 2 in size: inside under nonZero, outside under evenOdd.
    return rule == FillRule::nonZero ? winding != 0 : (winding & 1) != 0;
}

int Path::subpathCount() const { return int(std::count(verbs_.begin(), verbs_.end(), Verb::move)); }

std::vector<std::vector<Point>> Path::polygons(double tolerance) const {
    // The floor keeps the division below finite for a zero or negative tolerance.
    tolerance = std::max(tolerance, 1e-9);
    std::vector<std::vector<Point>> result;
    std::size_t k = 0;
    Point current;
    for (Verb verb : verbs_) {
        switch (verb) {
        case Verb::move:
            current = points_[k++];
            result.push_back({current});
            break;
        case Verb::line:
            current = points_[k++];
            result.back().push_back(current);
            break;
        case Verb::cubic: {
            Cubic c{current, points_[k], points_[k + 1], points_[k + 2]};
            k += 3;
            // Chords of a curve with |B''| <= 6 bend, at parameter steps h,
            // stray at most h^2 / 8 * |B''| from it.
            int n = std::clamp(int(std::ceil(std::sqrt(6 * c.bend() / (8 * tolerance)))), 1, 1 << 16);
            // A bend of 4 at tolerance 0.01 gives the root of 300, about 17.3, hence 18 chords. A
            // bend of 0 gives one chord and skips this loop.
            for (int i = 1; i < n; ++i) result.back().push_back(c.at(double(i) / n));
            result.back().push_back(c.p3);
            current = c.p3;
            break;
        }
        // The start is not repeated, so closed and open subpaths come out alike and the reader
        // joins last point to first.
        case Verb::close: break;
        }
    }
    return result;
}

}  // namespace orielux
