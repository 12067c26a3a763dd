// SPDX-License-Identifier: MIT
// Sections:
//   >>contours    closed and open polylines and their bounds
//   >>flattening  paths and ellipses into polylines within a tolerance
//   >>strokes     a polyline's outline, with its joins and caps
//   >>coverage    cells of signed area, swept into 8-bit coverage by fill rule
//   >>union       polygons united by slabs and sub-rows of non-zero winding

#include "glazing/raster.h"

#include <emmintrin.h>
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace orielux::raster {

// >>contours

void Contours::end(bool closed) {
    Contour& c = contours.back();
    c.count = std::uint32_t(points.size()) - c.first;
    // A closed contour that comes back to its start ends one point early.
    if (closed && c.count > 1) {
        const Vec& a = points[c.first];
        const Vec& b = points.back();
        if (a.x == b.x && a.y == b.y) {
            points.pop_back();
            --c.count;
        }
    }
    if (c.count == 0) {
        contours.pop_back();
        return;
    }
    c.closed = closed;
    float minX = points[c.first].x, maxX = minX, minY = points[c.first].y, maxY = minY;
    for (std::uint32_t i = c.first + 1; i < c.first + c.count; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    c.minX = minX;
    c.minY = minY;
    c.maxX = maxX;
    c.maxY = maxY;
}

Box Contours::bounds(std::size_t first, std::size_t count, const Box& limit) const {
    if (count == 0) return {};
    float minX = contours[first].minX, minY = contours[first].minY;
    float maxX = contours[first].maxX, maxY = contours[first].maxY;
    for (std::size_t i = first + 1; i < first + count; ++i) {
        minX = std::min(minX, contours[i].minX);
        minY = std::min(minY, contours[i].minY);
        maxX = std::max(maxX, contours[i].maxX);
        maxY = std::max(maxY, contours[i].maxY);
    }
    auto lo = [](float v) { return int(std::max(-1e9f, std::floor(v))); };
    auto hi = [](float v) { return int(std::min(1e9f, std::ceil(v))); };
    return Box{lo(minX), lo(minY), hi(maxX), hi(maxY)}.intersect(limit);
}

// >>flattening

namespace {

// Appends the points after p0 of a cubic, chords within `tolerance`.
template <typename Push>
void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance, Push&& push) {
    // Chords at parameter steps h stray at most h^2 / 8 |B''| from the
    // curve, and |B''| <= 6 times the larger second difference.
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double bend = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
    const int n = std::clamp(int(std::ceil(std::sqrt(6 * bend / (8 * tolerance)))), 1, 1 << 12);
    for (int i = 1; i < n; ++i) {
        const double t = double(i) / n, u = 1 - t;
        const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        push({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
    }
    push(p3);
}

// Appends a point to the last contour unless it repeats the last one.
struct Pusher {
    Contours& out;
    void operator()(Point p) const {
        const Vec v{float(p.x), float(p.y)};
        const auto& c = out.contours.back();
        if (out.points.size() > c.first) {
            const Vec& last = out.points.back();
            if (last.x == v.x && last.y == v.y) return;
        }
        out.points.push_back(v);
    }
};

}  // namespace

void flatten(const Path& path, const Affine& m, double tolerance, Contours& out) {
    const auto& verbs = path.verbs();
    const auto& points = path.points();
    for (const Point& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // an unusable path draws nothing
    tolerance = std::max(tolerance, 1e-6);

    bool open = false;
    Point current;
    const Pusher push{out};
    std::size_t k = 0;
    for (Path::Verb verb : verbs) {
        switch (verb) {
        case Path::Verb::move:
            if (open) out.end(false);
            out.begin();
            open = true;
            current = m.apply(points[k++]);
            push(current);
            break;
        case Path::Verb::line:
            current = m.apply(points[k++]);
            push(current);
            break;
        case Path::Verb::cubic: {
            const Point p3 = m.apply(points[k + 2]);
            flattenCubic(current, m.apply(points[k]), m.apply(points[k + 1]), p3, tolerance, push);
            k += 3;
            current = p3;
            break;
        }
        case Path::Verb::close:
            if (open) out.end(true);
            open = false;
            break;
        }
    }
    if (open) out.end(false);
}

void flattenEllipse(Rect r, const Affine& m, double tolerance, Contours& out) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) return;
    tolerance = std::max(tolerance, 1e-6);
    // The four quarter curves of Path::addEllipse, without the path.
    constexpr double kappa = 0.5522847498307936;
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const double rx = r.width / 2, ry = r.height / 2;
    const double kx = kappa * rx, ky = kappa * ry;
    const Point q[13] = {{cx + rx, cy},      {cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry},
                         {cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy},      {cx - rx, cy - ky},
                         {cx - kx, cy - ry}, {cx, cy - ry},      {cx + kx, cy - ry}, {cx + rx, cy - ky},
                         {cx + rx, cy}};
    const Pusher push{out};
    out.begin();
    Point current = m.apply(q[0]);
    push(current);
    for (int c = 0; c < 4; ++c) {
        const Point p3 = m.apply(q[3 * c + 3]);
        flattenCubic(current, m.apply(q[3 * c + 1]), m.apply(q[3 * c + 2]), p3, tolerance, push);
        current = p3;
    }
    out.end(true);
}

// >>strokes

namespace {

struct P {
    double x, y;
};

// The points of one side of a stroke, or of a whole outline.
class Outline {
public:
    Outline(Contours& out, double radius, double tolerance) : out_(out), r_(radius) {
        step_ = radius > tolerance ? 2 * std::acos(1 - tolerance / radius) : std::numbers::pi;
        minSine_ = std::sin(std::min(step_, std::numbers::pi / 2));
    }

    void point(P p) { pts_.push_back(p); }
    void offset(P p, P n, double s) { pts_.push_back({p.x + s * r_ * n.x, p.y + s * r_ * n.y}); }

    // The points strictly between v0 and v0 turned by delta, on the circle
    // of the stroke's radius about c.
    void arc(P c, P v0, double delta) {
        const int k = std::max(1, int(std::ceil(std::fabs(delta) / step_ - 1e-9)));
        for (int j = 1; j < k; ++j) {
            const double a = delta * j / k, cs = std::cos(a), sn = std::sin(a);
            pts_.push_back({c.x + r_ * (v0.x * cs - v0.y * sn), c.y + r_ * (v0.x * sn + v0.y * cs)});
        }
    }

    std::vector<P>& points() { return pts_; }

    void emit(bool reversed) {
        out_.begin();
        if (reversed)
            for (auto it = pts_.rbegin(); it != pts_.rend(); ++it) out_.points.push_back({float(it->x), float(it->y)});
        else
            for (const P& p : pts_) out_.points.push_back({float(p.x), float(p.y)});
        out_.end(true);
        pts_.clear();
    }

    double radius() const { return r_; }
    // The sine of the largest turn an arc covers with one chord.
    double minSine() const { return minSine_; }

private:
    Contours& out_;
    double r_;
    double step_;
    double minSine_;
    std::vector<P> pts_;
};

struct Segment {
    P a, b;      // from, to
    P d;         // unit direction
    P n;         // unit normal, d turned by +90 degrees
    double len;  // from a to b
};

// The join at the vertex between segments s and t on side `side` (+1 along
// the normals, -1 against them).
void join(Outline& o, const Segment& s, const Segment& t, double side, const StrokeStyle& style) {
    const double cross = s.d.x * t.d.y - s.d.y * t.d.x;
    const double dot = s.d.x * t.d.x + s.d.y * t.d.y;
    if (dot > 0 && std::fabs(cross) < 1e-9) return;
    const P c = t.a;
    if (side * cross > 0 || (cross == 0 && side > 0)) {  // the inside of the turn: through the vertex
        o.point(c);
        return;
    }
    // A slight turn needs no point of a round join between the two offsets.
    if (style.join == Join::round && dot > 0 && std::fabs(cross) < o.minSine()) return;
    const double turn = cross == 0 ? std::numbers::pi : std::atan2(cross, dot);
    switch (style.join) {
    case Join::round: o.arc(c, {side * s.n.x, side * s.n.y}, turn); break;
    case Join::miter: {
        const double cosHalf = std::cos(turn / 2);
        if (cosHalf > 0 && 1 / std::fabs(cosHalf) <= style.miterLimit) {
            const double k = side * o.radius() / (1 + (s.n.x * t.n.x + s.n.y * t.n.y));
            o.point({c.x + k * (s.n.x + t.n.x), c.y + k * (s.n.y + t.n.y)});
        }
        break;
    }
    case Join::bevel: break;
    }
}

// The cap at the end of segment s (forward: at s.b, else at s.a looking back).
void cap(Outline& o, const Segment& s, bool atEnd, const StrokeStyle& style) {
    const double f = atEnd ? 1 : -1;
    const P c = atEnd ? s.b : s.a;
    const P d{f * s.d.x, f * s.d.y};
    const P n{f * s.n.x, f * s.n.y};  // from this side to the other, through d
    switch (style.cap) {
    case Cap::butt: break;
    case Cap::round: o.arc(c, n, -std::numbers::pi); break;
    case Cap::square: {
        const double r = o.radius();
        o.point({c.x + r * (n.x + d.x), c.y + r * (n.y + d.y)});
        o.point({c.x + r * (-n.x + d.x), c.y + r * (-n.y + d.y)});
        break;
    }
    }
}

}  // namespace

bool stroke(const Contours& lines, std::size_t index, const StrokeStyle& style, double tolerance, Contours& out) {
    const double r = style.width / 2;
    if (!(r > 0) || !std::isfinite(r)) return false;
    const auto& contour = lines.contours[index];
    thread_local std::vector<P> pts;
    thread_local std::vector<Segment> segments;
    pts.clear();
    segments.clear();
    for (std::uint32_t i = 0; i < contour.count; ++i) {
        const Vec& v = lines.points[contour.first + i];
        pts.push_back({v.x, v.y});
    }
    const bool closed = contour.closed;
    const std::size_t n = pts.size();
    const std::size_t m = closed ? n : n - 1;
    for (std::size_t i = 0; i < m; ++i) {
        const P a = pts[i], b = pts[(i + 1) % n];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 1e-9)) continue;
        const P d{(b.x - a.x) / len, (b.y - a.y) / len};
        segments.push_back({a, b, d, {-d.y, d.x}, len});
    }
    Outline o(out, r, std::max(tolerance, 1e-3));
    if (segments.empty()) {
        // A single point: a dot under round caps, nothing otherwise.
        if (style.cap == Cap::round && n >= 1) {
            const P c = pts[0];
            o.point({c.x + r, c.y});
            o.arc(c, {1, 0}, 2 * std::numbers::pi);
            o.emit(false);
        }
        return false;
    }
    const std::size_t count = segments.size();
    // A closed contour that turns one way only, its sides meeting at every
    // turn (below), strokes to two rings that do not cross: a plain fill of
    // them is their union.
    bool turnsLeft = false, turnsRight = false, unmet = false;
    // On the inside of a turn the two offsets meet short of the vertex.
    // Where they meet within the near halves of both segments, the side
    // turns at that point: the stroke covers the same ground as when the
    // side runs back through the vertex, with no loop of its own to cross
    // (most turns of a flattened curve). Elsewhere it runs through the
    // vertex (join).
    thread_local std::vector<std::uint8_t> meets;
    thread_local std::vector<P> meetAt;
    auto side = [&](double s) {
        meets.assign(count, 0);
        meetAt.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!closed && i + 1 == count) break;
            const Segment& g = segments[i];
            const Segment& t = segments[(i + 1) % count];
            const double cross = g.d.x * t.d.y - g.d.y * t.d.x;
            const double dot = g.d.x * t.d.x + g.d.y * t.d.y;
            turnsLeft |= cross > 0;
            turnsRight |= cross < 0;
            if (!(s * cross > 0)) continue;
            // Back along g and on along t from their offset ends: r tan(turn / 2).
            const double k = dot > -0.999 ? r * std::fabs(cross) / (1 + dot) : INFINITY;
            if (!(k <= 0.5 * std::min(g.len, t.len))) {
                unmet = true;
                continue;
            }
            meets[i] = 1;
            meetAt[i] = {g.b.x + s * r * g.n.x - k * g.d.x, g.b.y + s * r * g.n.y - k * g.d.y};
        }
        for (std::size_t i = 0; i < count; ++i) {
            const Segment& g = segments[i];
            const bool fromMeet = (closed || i > 0) && meets[(i + count - 1) % count];
            if (!fromMeet) o.offset(g.a, g.n, s);
            if (meets[i]) {
                o.point(meetAt[i]);
                continue;
            }
            o.offset(g.b, g.n, s);
            if (closed || i + 1 < count) join(o, g, segments[(i + 1) % count], s, style);
        }
    };
    if (closed && count >= 2) {
        side(+1);
        o.emit(false);
        side(-1);
        o.emit(true);
        return !(turnsLeft && turnsRight) && !unmet;
    }
    // Open (or a closed contour of one segment, stroked both ways): one
    // outline, out along one side and back along the other.
    side(+1);
    cap(o, segments.back(), true, style);
    std::vector<P> forward = std::move(o.points());
    o.points().clear();
    side(-1);
    std::reverse(o.points().begin(), o.points().end());
    std::vector<P> back = std::move(o.points());
    o.points() = std::move(forward);
    o.points().insert(o.points().end(), back.begin(), back.end());
    cap(o, segments.front(), false, style);
    o.emit(false);
    return false;
}

// >>coverage

void Rasteriser::start(const Box& area) {
    const int x0 = area.x0 - ((area.x0 % 4) + 4) % 4;
    box_ = {x0, area.y0, area.x1, area.y1};
    left_ = area.x0 - x0;
    const int w = box_.x1 - box_.x0, h = box_.y1 - box_.y0;
    stride_ = (w + 2 + 3) & ~3;
    words_ = (stride_ / 4 + 63) / 64;
    // Cells and marks are left empty by the sweep of every row.
    const std::size_t need = std::size_t(stride_) * std::size_t(h);
    if (cells_.size() < need) cells_.resize(need, 0.0f);
    const std::size_t words = std::size_t(words_) * std::size_t(h);
    if (touched_.size() < words) touched_.resize(words, 0);
    if (rowMin_.size() < std::size_t(h)) {
        rowMin_.resize(std::size_t(h), INT_MAX);
        rowMax_.resize(std::size_t(h), -1);
    }
    if (coverage_.size() < std::size_t(stride_)) coverage_.resize(std::size_t(stride_));
}

void Rasteriser::touch(int row, int xa, int xb) {
    std::uint64_t* bits = touched_.data() + std::size_t(row) * std::size_t(words_);
    for (int g = xa >> 2; g <= xb >> 2; ++g) bits[g >> 6] |= std::uint64_t(1) << (g & 63);
}

void Rasteriser::prepare(const Contours& shape, std::size_t first, std::size_t count, const Box& strip) {
    start(strip);

    for (std::size_t c = first; c < first + count; ++c) {
        const auto& contour = shape.contours[c];
        if (contour.maxY <= box_.y0 || contour.minY >= box_.y1 || contour.minX >= box_.x1) {
            // Wholly above, below or right of the box: no effect inside it.
            continue;
        }
        const Vec* p = shape.points.data() + contour.first;
        const std::uint32_t n = contour.count;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Vec& a = p[i];
            const Vec& b = p[i + 1 < n ? i + 1 : 0];
            edge(a.x, a.y, b.x, b.y);
        }
    }
}

inline void Rasteriser::cell(int y, float x, float xNext, float d) {
    if (d == 0) return;
    const float xa = x < xNext ? x : xNext, xb = x < xNext ? xNext : x;
    // Both are at least 0 here: truncation floors.
    const int xai = int(xa);
    const float xaFloor = float(xai);
    const int xbi = int(xb) + (float(int(xb)) < xb ? 1 : 0);
    const float xbCeil = float(xbi);
    float* row = cells_.data() + std::size_t(y) * std::size_t(stride_);
    int& lo = rowMin_[std::size_t(y)];
    int& hi = rowMax_[std::size_t(y)];
    if (xbi <= xai + 1) {
        const float xm = 0.5f * (x + xNext) - xaFloor;
        row[xai] += d - d * xm;
        row[xai + 1] += d * xm;
        lo = std::min(lo, xai);
        hi = std::max(hi, xai + 1);
        touch(y, xai, xai + 1);
        return;
    }
    const float s = 1 / (xb - xa);
    const float xaf = xa - xaFloor;
    const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
    const float xbf = xb - xbCeil + 1;
    const float am = 0.5f * s * xbf * xbf;
    row[xai] += d * a0;
    if (xbi == xai + 2) {
        row[xai + 1] += d * (1 - a0 - am);
    } else {
        const float a1 = s * (1.5f - xaf);
        row[xai + 1] += d * (a1 - a0);
        for (int xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += d * s;
        const float a2 = a1 + float(xbi - xai - 3) * s;
        row[xbi - 1] += d * (1 - a2 - am);
    }
    row[xbi] += d * am;
    lo = std::min(lo, xai);
    hi = std::max(hi, xbi);
    touch(y, xai, xbi);
}

// Every row an edge crosses gets the part of the edge within it, computed
// from the edge's own ends alone, so that a row's coverage does not depend
// on the box or strip it is rasterised in.
void Rasteriser::edge(float x0, float y0, float x1, float y1) {
    if (y0 == y1) return;
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    if (y1 <= float(box_.y0) || y0 >= float(box_.y1)) return;
    const double dxdy = (double(x1) - double(x0)) / (double(y1) - double(y0));
    const int r0 = std::max(box_.y0, int(std::floor(y0)));
    const int r1 = std::min(box_.y1, int(std::ceil(y1)));
    const double left = box_.x0;
    // Within the box's columns, as most edges are, no row needs splitting.
    const bool inside = std::min(x0, x1) >= float(box_.x0) && std::max(x0, x1) <= float(box_.x1);
    for (int r = r0; r < r1; ++r) {
        const double ya = std::max(double(r), double(y0)), yb = std::min(double(r + 1), double(y1));
        if (!(yb > ya)) continue;
        const double xa = ya == y0 ? x0 : x0 + (ya - y0) * dxdy;
        const double xb = yb == y1 ? x1 : x0 + (yb - y0) * dxdy;
        const float d = float(yb - ya) * dir;
        if (inside) cell(r - box_.y0, float(xa - left), float(xb - left), d);
        else segment(r - box_.y0, float(xa - left), float(xb - left), d);
    }
}

// The part of an edge within one row, from xa at its top to xb at its
// bottom (box coordinates), covering `d` of the row's height (signed).
// Left of the box it counts as a vertical edge on its left side; right of
// it, as one on its right side.
void Rasteriser::segment(int row, float xa, float xb, float d) {
    const float w = float(box_.x1 - box_.x0);
    const float lo = std::min(xa, xb), hi = std::max(xa, xb);
    if (hi <= 0) return cell(row, 0, 0, d);
    if (lo >= w) return cell(row, w, w, d);
    if (lo >= 0 && hi <= w) return cell(row, xa, xb, d);
    // Split where it crosses x = 0 and x = w, by height.
    float cuts[2];
    int k = 0;
    for (float bound : {0.0f, w}) {
        if ((xa < bound) != (xb < bound)) {
            const float t = (bound - xa) / (xb - xa);
            if (t > 0 && t < 1) cuts[k++] = t;
        }
    }
    if (k == 2 && cuts[1] < cuts[0]) std::swap(cuts[0], cuts[1]);
    auto clampX = [w](float x) { return std::min(std::max(x, 0.0f), w); };
    float t0 = 0, px = xa;
    for (int i = 0; i <= k; ++i) {
        const float t1 = i == k ? 1.0f : cuts[i];
        const float nx = i == k ? xb : xa + (xb - xa) * t1;
        cell(row, clampX(px), clampX(nx), d * (t1 - t0));
        t0 = t1;
        px = nx;
    }
}

namespace {

// The coverage of an accumulated signed area under the fill rule, in 0..1:
// under non-zero its magnitude, capped at 1; under even-odd its magnitude
// folded into 0..1, so that 0 and every even winding are outside. Four
// cells at a time, and one.
template <Rule kRule>
inline __m128 coverageOf(__m128 sum) {
    const __m128 signBits = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f);
    __m128 a = _mm_andnot_ps(signBits, sum);
    if constexpr (kRule == Rule::evenOdd) {
        const __m128 two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
        a = _mm_sub_ps(a, _mm_mul_ps(two, _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(a, half)))));
        a = _mm_min_ps(a, _mm_sub_ps(two, a));
    }
    return _mm_min_ps(a, one);
}

template <Rule kRule>
inline float coverageOf(float sum) {
    float a = sum < 0 ? -sum : sum;
    if constexpr (kRule == Rule::evenOdd) {
        a -= 2.0f * float(int(a * 0.5f));
        return a > 1 ? 2 - a : a;
    } else {
        return a < 1 ? a : 1.0f;
    }
}

}  // namespace

template <Rule kRule>
std::size_t Rasteriser::sweep(int y) {
    const std::size_t r = std::size_t(y - box_.y0);
    const int lo = rowMin_[r], hi = rowMax_[r];
    runs_.clear();
    if (hi < lo) return 0;
    rowMin_[r] = INT_MAX;
    rowMax_[r] = -1;
    const int w = box_.x1 - box_.x0;
    const int end = std::min(hi, w - 1) + 1;  // cells [0, end) hold pixels
    float* row = cells_.data() + r * std::size_t(stride_);
    std::uint64_t* bits = touched_.data() + r * std::size_t(words_);
    std::uint8_t* out = coverage_.data();
    int open = -1;  // where the run under way began
    auto close = [&](int to) {
        const int from = std::max(open, left_);
        to = std::min(to, end);
        if (from < to) runs_.push_back({from, to});
        open = -1;
    };
    // Four cells at a time: a running sum within the register, carried
    // from one group to the next; a group no edge touched holds zeros and
    // leaves the sum as it is.
    __m128 carry = _mm_setzero_ps();
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    // Cells [from, to) that no edge touched: the coverage of the sum so far.
    auto untouched = [&](int from, int to) {
        to = std::min(to, end);
        if (from >= to) return;
        const auto c = std::uint8_t(coverageOf<kRule>(_mm_cvtss_f32(carry)) * 255.0f + 0.5f);
        if (c) {
            if (open < 0) open = from;
            std::memset(out + from, c, std::size_t(to - from));
        } else if (open >= 0) {
            close(from);
        }
    };
    int next = 0;  // the first cell not yet swept
    for (int word = lo >> 8; word <= hi >> 8; ++word) {
        std::uint64_t b = bits[word];
        if (!b) continue;
        bits[word] = 0;
        for (; b; b &= b - 1) {
            const int x = (word * 64 + std::countr_zero(b)) * 4;
            untouched(next, x);
            __m128 v = _mm_loadu_ps(row + x);
            _mm_storeu_ps(row + x, _mm_setzero_ps());
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
            v = _mm_add_ps(v, carry);
            carry = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
            const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(coverageOf<kRule>(v), scale), half));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128());
            const int packed = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + x, &packed, 4);
            if (open < 0 && x < end) open = x;
            next = x + 4;
        }
    }
    untouched(next, end);
    if (open >= 0) close(end);
    return runs_.size();
}

template std::size_t Rasteriser::sweep<Rule::nonZero>(int y);
template std::size_t Rasteriser::sweep<Rule::evenOdd>(int y);

// >>union

namespace {

// Sorts v[from, end) by `less`, a total order, moving each element left past
// those it goes before: the lists sorted here are short, or nearly in order
// already, which this does in about one pass; a total order gives the one
// sorted sequence whichever way it is reached.
template <typename T, typename Less>
void sortNearlySorted(std::vector<T>& v, std::size_t from, Less&& less) {
    for (std::size_t i = from + 1; i < v.size(); ++i) {
        if (!less(v[i], v[i - 1])) continue;
        const T e = v[i];
        std::size_t j = i;
        for (; j > from && less(e, v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = e;
    }
}

}  // namespace

UnionShape::UnionShape(const Contours& shape, std::size_t first, std::size_t count, UnionStore& store)
    : store_(&store), first_(std::uint32_t(store.edges.size())), tallFirst_(std::uint32_t(store.tall.size())) {
    std::vector<UnionEdge>& edges = store.edges;
    for (std::size_t c = first; c < first + count; ++c) {
        const auto& contour = shape.contours[c];
        const Vec* p = shape.points.data() + contour.first;
        const std::uint32_t n = contour.count;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Vec& a = p[i];
            const Vec& b = p[i + 1 < n ? i + 1 : 0];
            const bool down = a.y < b.y;
            const Vec& top = down ? a : b;
            const Vec& bottom = down ? b : a;
            if (a.y == b.y) {
                edges.push_back({a.x, a.y, b.x, b.y, 0, 0});
                continue;
            }
            edges.push_back({top.x, top.y, bottom.x, bottom.y,
                             (double(bottom.x) - double(top.x)) / (double(bottom.y) - double(top.y)), down ? 1 : -1});
        }
    }
    count_ = std::uint32_t(edges.size()) - first_;
    if (!count_) return;
    bounds_ = shape.bounds(first, count, {INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    // By top end, then by every other number of the edge: an order of the
    // edges alone, so that ties between them are broken alike in every
    // band of rows.
    const auto begin = edges.begin() + first_;
    std::sort(begin, edges.end(), [](const UnionEdge& a, const UnionEdge& b) {
        if (a.y0 != b.y0) return a.y0 < b.y0;
        if (a.x0 != b.x0) return a.x0 < b.x0;
        if (a.y1 != b.y1) return a.y1 < b.y1;
        if (a.x1 != b.x1) return a.x1 < b.x1;
        return a.dir < b.dir;
    });
    for (std::uint32_t i = 0; i < count_; ++i)
        if (begin[i].y1 - begin[i].y0 > kShort) store.tall.push_back(i);
    tallCount_ = std::uint32_t(store.tall.size()) - tallFirst_;
}

void Rasteriser::startUnion(const UnionShape& shape, const Box& whole) {
    edges_ = shape.store_->edges.data() + shape.first_;
    edgeCount_ = shape.count_;
    inRow_.clear();
    // The edges that reach into the first row from above: the tall ones
    // that begin before the edges the row's own search looks at, then
    // those from where an edge short enough to reach it may begin.
    const double from = double(whole.y0) - UnionShape::kShort;
    const auto byTop = [](const UnionEdge& e, double y) { return e.y0 < y; };
    nextEdge_ = std::size_t(std::lower_bound(edges_, edges_ + edgeCount_, from, byTop) - edges_);
    const std::uint32_t* tall = shape.store_->tall.data() + shape.tallFirst_;
    for (std::uint32_t i = 0; i < shape.tallCount_; ++i) {
        const std::uint32_t e = tall[i];
        if (e >= nextEdge_) break;
        if (edges_[e].y1 > whole.y0) inRow_.push_back(e);
    }
    start({whole.x0, whole.y0, whole.x1, whole.y0 + 1});
}

void Rasteriser::lay(double x, float d) {
    const float xf = float(std::clamp(x - double(box_.x0), 0.0, double(box_.x1 - box_.x0)));
    const int xi = int(xf);
    const float f = xf - float(xi);
    float* row = cells_.data();
    row[xi] += d - d * f;
    row[xi + 1] += d * f;
    rowMin_[0] = std::min(rowMin_[0], xi);
    rowMax_[0] = std::max(rowMax_[0], xi + 1);
    touch(0, xi, xi + 1);
}

// Row y of the union. Its edges, by least x, fall into clusters with no
// edge between them, where the winding is the same all the way down the
// row: counted from 0 at the left, it carries from cluster to cluster.
std::size_t Rasteriser::unionRow(int y) {
    const double top = y, bottom = y + 1;
    std::erase_if(inRow_, [&](std::uint32_t e) { return edges_[e].y1 <= top; });
    const std::size_t kept = inRow_.size();
    // Edges reach into the row when they end below its top (a level one:
    // strictly inside it).
    for (; nextEdge_ < edgeCount_ && edges_[nextEdge_].y0 < bottom; ++nextEdge_)
        if (edges_[nextEdge_].y1 > top) inRow_.push_back(std::uint32_t(nextEdge_));
    if (inRow_.empty()) return 0;
    box_.y0 = y;
    box_.y1 = y + 1;
    rowEdges_.clear();
    for (std::uint32_t e : inRow_) {
        const UnionEdge& edge = edges_[e];
        const double xa = edge.y0 >= top ? edge.x0 : edge.x0 + (top - edge.y0) * edge.dxdy;
        const double xb = edge.y1 <= bottom ? edge.x1 : edge.x0 + (bottom - edge.y0) * edge.dxdy;
        rowEdges_.push_back({xa, xb, std::min(xa, xb), std::max(xa, xb), e});
    }
    // By least x, ties by edge: an order of the row's edges alone. Those
    // of the row before come in its order, nearly sorted; the newcomers
    // are sorted on their own and merged in.
    const auto before = [](const RowEdge& a, const RowEdge& b) {
        return a.lo < b.lo || (a.lo == b.lo && a.edge < b.edge);
    };
    if (kept < rowEdges_.size()) {
        // Merged through lists kept from row to row, so that no row asks
        // for memory.
        newcomers_.assign(rowEdges_.begin() + std::ptrdiff_t(kept), rowEdges_.end());
        rowEdges_.resize(kept);
        sortNearlySorted(rowEdges_, 0, before);
        std::sort(newcomers_.begin(), newcomers_.end(), before);
        merged_.resize(kept + newcomers_.size());
        std::merge(rowEdges_.begin(), rowEdges_.end(), newcomers_.begin(), newcomers_.end(), merged_.begin(), before);
        rowEdges_.swap(merged_);
    } else {
        sortNearlySorted(rowEdges_, 0, before);
    }
    for (std::size_t i = 0; i < rowEdges_.size(); ++i) inRow_[i] = rowEdges_[i].edge;
    // The winding left of each cluster, the same all the way down the row,
    // is counted along one line across it.
    const double first = top + 0.5 / kSubRows;
    int winding = 0;
    for (std::size_t from = 0; from < rowEdges_.size();) {
        std::size_t to = from + 1;
        double reach = rowEdges_[from].hi;
        for (; to < rowEdges_.size() && rowEdges_[to].lo <= reach; ++to) reach = std::max(reach, rowEdges_[to].hi);
        cluster(y, from, to, winding);
        for (std::size_t i = from; i < to; ++i) {
            const UnionEdge& edge = edges_[rowEdges_[i].edge];
            if (edge.y0 <= first && first < edge.y1) winding += edge.dir;
        }
        from = to;
    }
    return sweep<Rule::nonZero>(y);
}

bool Rasteriser::laySlab(RowEdge* first, RowEdge* last, float height, int winding) {
    // By x at the slab's top, then at its bottom, then by edge: an order of
    // the edges alone.
    std::sort(first, last, [](const RowEdge& a, const RowEdge& b) {
        if (a.xa != b.xa) return a.xa < b.xa;
        return a.xb < b.xb || (a.xb == b.xb && a.edge < b.edge);
    });
    // Edges that cross by less than kCrossing (two sides of neighbouring
    // cames along the same line, apart by the rounding of their ends) are
    // taken in their order at the top: the sliver between them is worth
    // less than a level.
    for (const RowEdge* e = first + 1; e < last; ++e)
        if (e->xb < (e - 1)->xb - kCrossing) return false;
    // In the same order all the way down: the winding between two edges is
    // the same, and the edges where it leaves or comes back to zero cover
    // by exact area.
    const float left = float(box_.x0);
    int w = winding;
    for (const RowEdge* e = first; e < last; ++e) {
        const int was = w;
        w += edges_[e->edge].dir;
        if ((was == 0) != (w == 0)) segment(0, float(e->xa) - left, float(e->xb) - left, was == 0 ? height : -height);
    }
    return true;
}

void Rasteriser::cluster(int y, std::size_t from, std::size_t to, int winding) {
    const double top = y, bottom = y + 1;
    if (to == from + 1) {
        // One edge alone: through the whole row, or with no part in any
        // slab's winding but its own.
        const RowEdge& e = rowEdges_[from];
        const UnionEdge& edge = edges_[e.edge];
        if (edge.y0 <= top && edge.y1 >= bottom) {
            const int after = winding + edge.dir;
            if ((winding == 0) != (after == 0))
                segment(0, float(e.xa) - float(box_.x0), float(e.xb) - float(box_.x0), winding == 0 ? 1.0f : -1.0f);
            return;
        }
    }
    // A few sloping edges whose parts in the row share no height, as where
    // one edge of a contour ends and the next begins: every slab holds one
    // of them at most, and each covers its own slab by exact area, as the
    // slabs below would lay it.
    if (to - from <= kFewEdges) {
        double from0[kFewEdges], to0[kFewEdges];
        std::size_t k = 0;
        bool apart = true;
        for (std::size_t i = from; i < to && apart; ++i) {
            const UnionEdge& edge = edges_[rowEdges_[i].edge];
            // A level edge cuts the slabs of the others where it lies.
            if (edge.dir == 0) {
                apart = false;
                break;
            }
            const double ya = std::max(top, edge.y0), yb = std::min(bottom, edge.y1);
            for (std::size_t j = 0; j < k && apart; ++j) apart = std::max(ya, from0[j]) >= std::min(yb, to0[j]);
            from0[k] = ya;
            to0[k] = yb;
            ++k;
        }
        if (apart) {
            const float left = float(box_.x0);
            for (std::size_t i = from; i < to; ++i) {
                const UnionEdge& edge = edges_[rowEdges_[i].edge];
                const int after = winding + edge.dir;
                if ((winding == 0) == (after == 0)) continue;
                const double ya = std::max(top, edge.y0), yb = std::min(bottom, edge.y1);
                const double xa = edge.y0 == ya ? edge.x0 : edge.x0 + (ya - edge.y0) * edge.dxdy;
                const double xb = edge.y1 == yb ? edge.x1 : edge.x0 + (yb - edge.y0) * edge.dxdy;
                const float h = float(yb - ya);
                segment(0, float(xa) - left, float(xb) - left, winding == 0 ? h : -h);
            }
            return;
        }
    }
    // A few edges that all run through the whole row make one slab; in the
    // same order all the way down (the usual case: the two sides of
    // neighbouring cames along one line), the edges where the winding
    // leaves or comes back to zero cover by exact area, as below.
    if (to - from <= kFewEdges) {
        RowEdge through[kFewEdges];
        std::size_t n = 0;
        for (std::size_t i = from; i < to; ++i) {
            const UnionEdge& edge = edges_[rowEdges_[i].edge];
            if (edge.dir == 0 || edge.y0 > top || edge.y1 < bottom) break;
            through[n++] = rowEdges_[i];
        }
        if (n == to - from && laySlab(through, through + n, 1, winding)) return;
    }
    // Slabs of the row between the ends of the cluster's edges: within one,
    // every edge crosses it from top to bottom or not at all.
    cuts_.clear();
    cuts_.push_back(top);
    cuts_.push_back(bottom);
    for (std::size_t i = from; i < to; ++i) {
        const UnionEdge& edge = edges_[rowEdges_[i].edge];
        if (edge.y0 > top && edge.y0 < bottom) cuts_.push_back(edge.y0);
        if (edge.y1 > top && edge.y1 < bottom) cuts_.push_back(edge.y1);
    }
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    // The slabs are walked down with the edges that cross them: an edge
    // joins at the slab it starts in and leaves after the one it ends in,
    // so that a slab looks at its own edges alone, not the whole cluster's.
    pending_.clear();
    for (std::size_t i = from; i < to; ++i)
        if (edges_[rowEdges_[i].edge].dir != 0) pending_.push_back(rowEdges_[i].edge);
    std::sort(pending_.begin(), pending_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return edges_[a].y0 < edges_[b].y0; });
    std::size_t nextPending = 0;
    active_.clear();
    for (std::size_t c = 0; c + 1 < cuts_.size(); ++c) {
        const double ya = cuts_[c], yb = cuts_[c + 1];
        for (; nextPending < pending_.size() && edges_[pending_[nextPending]].y0 <= ya; ++nextPending)
            active_.push_back(pending_[nextPending]);
        std::erase_if(active_, [&](std::uint32_t e) { return edges_[e].y1 < yb; });
        slab_.clear();
        for (const std::uint32_t e : active_) {
            const UnionEdge& edge = edges_[e];
            slab_.push_back({edge.y0 == ya ? edge.x0 : edge.x0 + (ya - edge.y0) * edge.dxdy,
                             edge.y1 == yb ? edge.x1 : edge.x0 + (yb - edge.y0) * edge.dxdy, 0, 0, e});
        }
        if (laySlab(slab_.data(), slab_.data() + slab_.size(), float(yb - ya), winding)) continue;
        // Edges cross inside the slab: sampled along the middles of as many
        // sub-rows as it holds sixteenths of a row, at least one.
        const int n = std::max(1, int(std::ceil((yb - ya) * kSubRows)));
        const float share = float((yb - ya) / n);
        // Each sub-row starts from the order of the one above, which it
        // nearly keeps.
        crossings_.clear();
        for (const RowEdge& e : slab_) crossings_.push_back({0, e.edge});
        for (int k = 0; k < n; ++k) {
            const double ys = ya + (yb - ya) * (k + 0.5) / n;
            for (Crossing& x : crossings_) {
                const UnionEdge& edge = edges_[x.edge];
                x.x = edge.x0 + (ys - edge.y0) * edge.dxdy;
            }
            sortNearlySorted(crossings_, 0, [](const Crossing& a, const Crossing& b) {
                return a.x < b.x || (a.x == b.x && a.edge < b.edge);
            });
            int w = winding;
            for (const Crossing& x : crossings_) {
                const int was = w;
                w += edges_[x.edge].dir;
                if (was == 0) lay(x.x, share);
                else if (w == 0) lay(x.x, -share);
            }
        }
    }
}

}  // namespace orielux::raster
