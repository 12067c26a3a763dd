// SPDX-License-Identifier: MIT
#pragma once
// The glass painter's own rasteriser: paths flattened into polygons in the
// bitmap's pixels, strokes turned into polygons, and anti-aliased coverage
// of a polygon under either fill rule as the exact area of each pixel it
// covers.
//
// Pixel space: x to the right, y down, pixel (x, y) the unit square from
// (x, y) to (x + 1, y + 1), as in the rows of an image.
//
// What it does not do: paint. Coverage comes back a row at a time; what is
// made of it is the caller's business. Every object here belongs to the one
// thread that uses it.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "draw/affine.h"
#include "draw/path.h"

namespace orielux::raster {

struct Vec {
    float x = 0, y = 0;
};

// A rectangle of whole pixels, [x0, x1) by [y0, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Box intersect(const Box& o) const {
        return {x0 > o.x0 ? x0 : o.x0, y0 > o.y0 ? y0 : o.y0, x1 < o.x1 ? x1 : o.x1, y1 < o.y1 ? y1 : o.y1};
    }
};

// Polylines in pixel space, each a run of points; closed ones join their
// last point to their first. Fills treat every contour as closed.
struct Contours {
    struct Contour {
        std::uint32_t first = 0;  // index into points
        std::uint32_t count = 0;
        bool closed = false;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
    };
    std::vector<Vec> points;
    std::vector<Contour> contours;

    void clear() {
        points.clear();
        contours.clear();
    }
    // Starts a contour; points are then pushed, and end() closes the record.
    void begin() { contours.push_back({std::uint32_t(points.size()), 0, false, 0, 0, 0, 0}); }
    void end(bool closed);
    // The pixels any contour in [first, first + count) touches, clipped to limit.
    Box bounds(std::size_t first, std::size_t count, const Box& limit) const;
};

// Appends the path, mapped by toPixels, as contours: curves become chords
// within `tolerance` pixels; repeated points are dropped.
void flatten(const Path& path, const Affine& toPixels, double tolerance, Contours& out);
// The same for the ellipse inscribed in r, exactly as for a path holding it
// alone (Path::addEllipse), without making the path.
void flattenEllipse(Rect r, const Affine& toPixels, double tolerance, Contours& out);

enum class Join : std::uint8_t { miter, round, bevel };
enum class Cap : std::uint8_t { butt, round, square };

struct StrokeStyle {
    double width = 1;  // pixels
    Join join = Join::miter;
    Cap cap = Cap::butt;
    double miterLimit = 10;
};

// Appends the outline of the stroke of one contour of `lines` as closed
// contours whose union under the non-zero rule is the stroke: a closed
// contour gives two (its two sides), an open one gives one. Arcs of round
// joins and caps stay within `tolerance` pixels of the circle. True when
// the two sides of a closed contour are rings that overlap nowhere (it
// turns one way only, and each side meets itself at every turn on its
// inside): a fill of them under the non-zero rule is then their union.
bool stroke(const Contours& lines, std::size_t contour, const StrokeStyle& style, double tolerance, Contours& out);

enum class Rule : std::uint8_t { nonZero, evenOdd };

// An edge of polygons made ready for Rasteriser::unite, top end first:
// x = x0 + (y - y0) dxdy for y in [y0, y1), ending at x1; dir +1 where
// the contour runs down, -1 where up, 0 for a level edge, which no sub-row
// crosses but which keeps the clusters of its row together.
struct UnionEdge {
    double x0, y0, x1, y1, dxdy;
    int dir;
};

// Where the edges of polygons made ready for unions are kept: any number
// of shapes append their parts, and read them once all are made (the
// store may move as it grows). Its memory stays for the next shapes.
struct UnionStore {
    std::vector<UnionEdge> edges;
    std::vector<std::uint32_t> tall;  // of each shape's edges, by index within the shape
    void clear() {
        edges.clear();
        tall.clear();
    }
};

// Polygons made ready for Rasteriser::unite: their edges, sorted by their
// top ends, made once into a store and then read by the unions of any rows
// of them, on any thread, as long as the store lasts unchanged.
class UnionShape {
public:
    UnionShape() = default;
    // Contours [first, first + count) of shape, appended to store.
    UnionShape(const Contours& shape, std::size_t first, std::size_t count, UnionStore& store);
    bool empty() const { return count_ == 0; }
    // The pixels the polygons may touch.
    const Box& bounds() const { return bounds_; }

    // Edges taller than this (rows) are listed apart, so that a union that
    // begins partway down finds those that reach into its first row.
    static constexpr double kShort = 64;

private:
    friend class Rasteriser;
    const UnionStore* store_ = nullptr;
    std::uint32_t first_ = 0, count_ = 0;          // its edges in the store
    std::uint32_t tallFirst_ = 0, tallCount_ = 0;  // its tall edges in the store's list
    Box bounds_;
};

// Coverage of polygons by exact area. Keeps its buffers from call to call.
class Rasteriser {
public:
    // Rasterises contours [first, first + count) of `shape` inside `box` and
    // calls row(y, x0, x1, coverage) for the runs of each row that may be
    // covered, with coverage[x - x0] in 0..255 (the covered share of the
    // pixel, rounded) for x in [x0, x1). A row may come in several runs,
    // left to right; what lies between them is not covered. The coverage
    // pointer is valid during the call only.
    template <typename Row>
    void fill(const Contours& shape, std::size_t first, std::size_t count, Rule rule, const Box& box, Row&& row) {
        const Box whole = shape.bounds(first, count, box);
        if (whole.empty()) return;
        // Strips of rows, so that the cells stay within the cache.
        const int strip = std::max(1, int(kCells / std::size_t(whole.x1 - whole.x0 + 6)));
        for (int top = whole.y0; top < whole.y1; top += strip) {
            prepare(shape, first, count, {whole.x0, top, whole.x1, std::min(whole.y1, top + strip)});
            for (int y = box_.y0; y < box_.y1; ++y) {
                const std::size_t n = rule == Rule::nonZero ? sweep<Rule::nonZero>(y) : sweep<Rule::evenOdd>(y);
                emit(y, n, row);
            }
        }
    }

    // The union of polygons: the coverage of the points that any of
    // contours [first, first + count) winds around, whatever the windings
    // (non-zero), with row(y, x0, x1, coverage) as for fill. Polygons that
    // overlap or share an edge count once, which a sum of exact areas
    // cannot tell. A row's edges fall into clusters apart in x, and each
    // cluster's part of the row into slabs between the ends of its edges.
    // Where no two edges cross inside a slab, the winding between them is
    // the same all the way down, and the edges where it leaves zero or
    // comes back to it cover by exact area; where edges cross, the slab is
    // sampled along the middles of sub-rows at most 1 / kSubRows of a row
    // high, and along each the spans of non-zero winding cover their
    // pixels by their exact length. A row's coverage depends on the
    // contours alone, never on the box.
    template <typename Row>
    void unite(const UnionShape& shape, const Box& box, Row&& row) {
        const Box whole = shape.bounds().intersect(box);
        if (shape.empty() || whole.empty()) return;
        startUnion(shape, whole);
        for (int y = whole.y0; y < whole.y1; ++y) emit(y, unionRow(y), row);
        edges_ = nullptr;
    }
    // The same for contours [first, first + count) of shape, made ready here.
    template <typename Row>
    void unite(const Contours& shape, std::size_t first, std::size_t count, const Box& box, Row&& row) {
        UnionStore store;
        unite(UnionShape(shape, first, count, store), box, row);
    }

    static constexpr int kSubRows = 16;

private:
    static constexpr std::size_t kCells = std::size_t(1) << 17;
    // Cells of the pixels of `area` (its left edge taken down to a multiple
    // of four, so that the cells' groups of four lie alike in every box),
    // made empty; runs are cut to `area` itself.
    void start(const Box& area);
    void prepare(const Contours& shape, std::size_t first, std::size_t count, const Box& strip);
    // The coverage of row y under the rule, from its cells, which it clears,
    // as runs of coverage_ (their number). Only the groups of four cells an
    // edge touched are summed; between them the coverage is that of the sum
    // so far, a run of one value, or a gap where it is zero. One loop,
    // specialised by the rule.
    template <Rule kRule>
    std::size_t sweep(int y);
    // Marks the groups of cells [xa, xb] of a row as touched.
    void touch(int row, int xa, int xb);

    template <typename Row>
    void emit(int y, std::size_t runs, Row& row) {
        for (std::size_t i = 0; i < runs; ++i) {
            const Run& r = runs_[i];
            row(y, box_.x0 + r.x0, box_.x0 + r.x1, coverage_.data() + r.x0);
        }
    }
    void edge(float x0, float y0, float x1, float y1);
    void segment(int row, float xa, float xb, float d);
    [[gnu::always_inline]] inline void cell(int row, float x, float xNext, float d);

    // An edge within the current row: its x at the top and bottom of its
    // part in the row, and the least and greatest of the two.
    struct RowEdge {
        double xa, xb, lo, hi;
        std::uint32_t edge;
    };
    struct Crossing {
        double x;
        std::uint32_t edge;
    };
    void startUnion(const UnionShape& shape, const Box& whole);
    std::size_t unionRow(int y);
    // Lays the spans of one cluster of the row's edges, [from, to) of
    // rowEdges_, on the row's cells, slab by slab; `winding` is the winding
    // left of it.
    void cluster(int y, std::size_t from, std::size_t to, int winding);
    // Lays a slab of the row `height` high whose edges [first, last) cross
    // it from top to bottom (their x at its top and bottom), sorted here,
    // when they keep their order all the way down; false, with nothing
    // laid, when two of them cross inside it.
    bool laySlab(RowEdge* first, RowEdge* last, float height, int winding);
    static constexpr std::size_t kFewEdges = 4;
    static constexpr double kCrossing = 1.0 / 1024;  // pixels
    // A vertical edge at x (pixels), d of the row's height.
    void lay(double x, float d);

    const UnionEdge* edges_ = nullptr;  // of the union under way, by top end
    std::size_t edgeCount_ = 0;
    std::size_t nextEdge_ = 0;          // the first not yet in a row
    std::vector<std::uint32_t> inRow_;  // the edges that reach into the row
    std::vector<RowEdge> rowEdges_;     // their parts in it, by least x
    std::vector<RowEdge> newcomers_;    // edges new to the row, sorted apart
    std::vector<RowEdge> merged_;       // and merged with the rest here
    std::vector<Crossing> crossings_;
    std::vector<double> cuts_;            // a cluster's slabs
    std::vector<RowEdge> slab_;           // the edges crossing one, with x at its top and bottom
    std::vector<std::uint32_t> pending_;  // a cluster's edges by top end, not yet in a slab
    std::vector<std::uint32_t> active_;   // those in the current slab

    // A run of a swept row, in cells from the box's left edge.
    struct Run {
        int x0, x1;
    };

    Box box_;                             // the cells' pixels: x0 a multiple of four
    int left_ = 0;                        // the first column runs may hold, from box_.x0
    int stride_ = 0;                      // cells per row: the width and two more, in whole groups of four
    int words_ = 0;                       // words of touched_ per row
    std::vector<float> cells_;            // signed area, stride_ per row
    std::vector<std::uint64_t> touched_;  // a bit per group of four cells, words_ per row
    std::vector<int> rowMin_, rowMax_;
    std::vector<std::uint8_t> coverage_;  // of a swept row, by cell
    std::vector<Run> runs_;
};

}  // namespace orielux::raster
