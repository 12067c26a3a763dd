// SPDX-License-Identifier: MIT
#pragma once
// The fast glass shading's record, shared by its two halves: recording
// (fast_shading.cpp), which flattens each call's geometry into the bitmap's
// pixels and keeps it as a command, and band painting (fast_paint.cpp),
// which replays the commands over bands of the bitmap. Private to glazing/.
//
// Coordinates are the bitmap's pixels, rows running down; contours and
// boxes are those of glazing/raster.h.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/pages.h"
#include "design/tracery.h"
#include "glazing/fast_shading.h"
#include "glazing/raster.h"
#include "imaging/pixel_ops.h"

namespace orielux {
namespace fast {

using pixel::Rgba8;
using raster::Box;
using raster::Contours;
using raster::Rule;

// Curves are flattened, and round joins drawn, within a tenth of a pixel,
// as the drawing library does.
constexpr double kTolerance = 0.1;

// An affine map from pixel centres to image coordinates, and the image.
struct ImageMap {
    double ua = 0, uc = 0, ue = 0;  // u = ua X + uc Y + ue
    double vb = 0, vd = 0, vf = 0;  // v = vb X + vd Y + vf
    float edge = 1;                 // pixels per image pixel, for the soft rim of the image's rectangle
    const GreyImage* image = nullptr;

    // How much of the pixel at (u, v) lies inside the image's rectangle.
    float inside(double u, double v) const {
        const double e = std::min(std::min(u, image->width - u), std::min(v, image->height - v));
        return float(std::clamp(e * edge + 0.5, 0.0, 1.0));
    }
};

// The map for an image stretched into `rect` of a space that `toPixels`
// takes to pixel rows, its first row along the rect's edge of greatest y;
// nullopt for an empty image or rect, or a map that cannot be inverted.
std::optional<ImageMap> imageMap(const GreyImage& image, Rect rect, const Affine& toPixels);

// The blend of a grey source through a fixed alpha into an opaque pixel,
// as a table of [grey][component]: the same numbers as blendGrey. Made
// once per mode and alpha, and kept.
struct GreyBlend {
    pixel::GreyMode mode = pixel::GreyMode::overlay;
    unsigned alpha = 0;
    std::vector<std::uint8_t> table;
};

// The table of `mode` at `alpha` (0..255), made on first use and kept for
// the program's life; safe to call from any thread.
const GreyBlend* greyBlend(pixel::GreyMode mode, unsigned alpha);

// >>the record

struct ShapeRecord {
    std::uint32_t first = 0, count = 0;  // contours
    Box box;
};

struct MaskSpec {
    std::uint32_t shape = 0;
    Rule rule = Rule::nonZero;
    bool matteSpace = false;  // on the matte's half-size mask, not the bitmap
};

struct ClipNode {
    int parent = -1;
    int mask = 0;
    Box box;  // inside every clip of the chain
};

enum class Kind : std::uint8_t { fill, stroke, piece, noise, matteMask, matteApply };

struct Command {
    Kind kind = Kind::fill;
    Rule rule = Rule::nonZero;
    int clip = -1;
    std::uint32_t shape = 0;
    Box box;  // the pixels it may touch
    Rgba8 colour;
    raster::StrokeStyle style;
    std::uint32_t extra = 0;
};

struct PieceParams {
    float dark[3] = {0, 0, 0}, light[3] = {0, 0, 0};  // 0..255
    double gx = 0, gy = 0, g0 = 0;                    // t = gx X + gy Y + g0 at pixel centres
    bool cords = false;
    ImageMap map;
    const GreyBlend* blend = nullptr;
};

struct OverlayParams {
    ImageMap map;
    const GreyBlend* blend = nullptr;
};

struct MatteLeadRecord {
    std::uint32_t shape = 0;
    int clip = -1;
    raster::StrokeStyle style;
    std::uint32_t outline = 0;  // its stroke's outline, made ready for unions
};

struct MatteParams {
    int width = 0, height = 0;  // the mask's
    double sigmaPx = 0;         // of the mask's blur, in the mask's pixels
    unsigned alpha = 0;
    std::vector<MatteLeadRecord> leads;
    GreyImage mask;
    ImageMap map;
    const GreyBlend* blend = nullptr;
};

// One band's clip masks, made when first needed; the memory stays with the
// thread for its next band.
struct Mask {
    bool made = false;
    Box box;
    PageVector<std::uint8_t> coverage;
};

// What paintings keep for the next: a few objects of T with the memory
// they grew, borrowed and given back from any thread; the rest are freed.
// A shelf is made before main and never destroyed: a painting on a queue's
// thread may still give back while the process exits.
template <typename T>
class Shelf {
public:
    explicit Shelf(std::size_t kept) : most_(kept) {}

    std::unique_ptr<T> borrow() {
        {
            std::lock_guard hold(lock_);
            if (!kept_.empty()) {
                std::unique_ptr<T> item = std::move(kept_.back());
                kept_.pop_back();
                return item;
            }
        }
        return std::make_unique<T>();
    }

    void give(std::unique_ptr<T> item) {
        std::lock_guard hold(lock_);
        if (kept_.size() < most_) kept_.push_back(std::move(item));
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<T>> kept_;
    std::size_t most_;
};

// What one painting thread keeps from band to band.
struct Worker {
    raster::Rasteriser rasteriser;
    std::vector<std::uint8_t> row;
    Contours outline;           // a stroke's outline, as it is made
    raster::UnionStore unions;  // the outlines made ready for unions by this thread
    Contours rings;             // and those filled as rings
};
}  // namespace fast

struct FastShading::Impl {
    using Box = raster::Box;
    using Contours = raster::Contours;
    using Rule = raster::Rule;
    using ShapeRecord = fast::ShapeRecord;
    using MaskSpec = fast::MaskSpec;
    using ClipNode = fast::ClipNode;
    using Kind = fast::Kind;
    using Command = fast::Command;
    using PieceParams = fast::PieceParams;
    using OverlayParams = fast::OverlayParams;
    using MatteLeadRecord = fast::MatteLeadRecord;
    using MatteParams = fast::MatteParams;
    template <typename T>
    using Shelf = fast::Shelf<T>;
    using Mask = fast::Mask;
    using Worker = fast::Worker;

    Impl();  // both where Memory is whole (fast_paint.cpp)
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    int width = 0, height = 0;
    Affine toPixels;
    GreyImage cords;
    bool hasCords = false;    // the pieces are recorded with the cords' overlay
    bool cordsReady = false;  // and the image came: they are painted with it
    RgbaImage image;
    std::future<void> zeroing;  // the image's memory, made ready

    Contours geometry;
    std::vector<ShapeRecord> shapes;
    std::vector<MaskSpec> maskSpecs;
    std::vector<ClipNode> nodes;
    std::vector<Command> commands;
    std::vector<PieceParams> pieces;
    std::vector<OverlayParams> overlays;
    std::deque<GreyImage> overlayImages;  // appended to only: the maps point into it
    std::vector<MatteParams> mattes;
    // The outline of each stroke (a stroke command's extra, a matte lead's
    // outline), made ready before the bands paint: the union of its
    // contours' outlines, or for one contour whose outline is a ring that
    // overlaps nowhere, the ring itself, filled.
    struct StrokeOutline {
        raster::UnionShape united;
        const Contours* ring = nullptr;  // contours [ringFirst, ringFirst + 2) of it, when a ring
        std::uint32_t ringFirst = 0;
    };
    std::vector<StrokeOutline> outlines;
    struct Memory;
    // The working memory of a painting, a set for each of its threads; the
    // strokes' outlines are made in it and held until the bands are painted.
    std::vector<std::unique_ptr<Memory>> prepared;

    int clip = -1;  // the current clip node
    std::vector<int> saved;
    std::size_t painted = 0;  // commands painted so far

    // Paths already flattened as clips, by identity, checked for equality.
    struct Known {
        Path path;
        std::uint32_t shape;
        bool matteSpace;
    };
    std::unordered_multimap<const Path*, Known> known;

    Box bitmap() const { return {0, 0, width, height}; }

    // A shape of the contours that flatten(geometry) appends.
    template <typename Flatten>
    std::uint32_t addShape(Flatten&& flatten, const Box& limit) {
        ShapeRecord s;
        s.first = std::uint32_t(geometry.contours.size());
        flatten(geometry);
        s.count = std::uint32_t(geometry.contours.size()) - s.first;
        s.box = geometry.bounds(s.first, s.count, limit);
        shapes.push_back(s);
        return std::uint32_t(shapes.size() - 1);
    }

    std::uint32_t addShape(const Path& path, const Affine& m, const Box& limit) {
        return addShape([&](Contours& out) { raster::flatten(path, m, fast::kTolerance, out); }, limit);
    }

    template <typename Flatten>
    void recordFill(Rule rule, Colour colour, Flatten&& flatten);
    template <typename Flatten>
    void recordStroke(const StrokeStyle& style, Colour colour, Flatten&& flatten);

    std::uint32_t clipShape(const Path& path, const Affine& m, const Box& limit, bool matteSpace) {
        auto [from, to] = known.equal_range(&path);
        for (auto it = from; it != to; ++it)
            if (it->second.matteSpace == matteSpace && it->second.path == path) return it->second.shape;
        const std::uint32_t shape = addShape(path, m, limit);
        known.emplace(&path, Known{path, shape, matteSpace});
        return shape;
    }

    int pushClip(int parent, std::uint32_t shape, Rule rule, bool matteSpace) {
        int mask = -1;
        for (std::size_t i = 0; i < maskSpecs.size(); ++i)
            if (maskSpecs[i].shape == shape && maskSpecs[i].rule == rule) mask = int(i);
        if (mask < 0) {
            maskSpecs.push_back({shape, rule, matteSpace});
            mask = int(maskSpecs.size() - 1);
        }
        ClipNode node;
        node.parent = parent;
        node.mask = mask;
        node.box = shapes[shape].box;
        if (parent >= 0) node.box = node.box.intersect(nodes[std::size_t(parent)].box);
        nodes.push_back(node);
        return int(nodes.size() - 1);
    }

    Box clipBox(int node, const Box& limit) const {
        return node < 0 ? limit : limit.intersect(nodes[std::size_t(node)].box);
    }

    int openingsClip() {
        const std::uint32_t shape = clipShape(Tracery::openings(), toPixels, bitmap(), false);
        return pushClip(clip, shape, Rule::nonZero, false);
    }

    // >>painting (fast_paint.cpp)

    // What a thread works on for one band; it paints its bands one after
    // another, each reusing the memory of the one before.
    struct Band;

    static bool occludes(const Command& cmd) {
        return cmd.kind == Kind::piece || (cmd.kind == Kind::fill && cmd.colour.a == 255);
    }

    // Rasterises the pieces and fills of commands [first, first + count)
    // within the band once, keeping their rows and marking what each covers.
    void occlusion(Band& band, Worker& worker, std::size_t first, std::size_t count);
    // The pixels each command of the range shows alone (see Band).
    static void ownedRuns(Band& band);

    const Mask& mask(Band& band, Worker& worker, int index);

    // Makes the masks of a clip chain before a fill needs them: the
    // rasteriser does one shape at a time.
    void prepareClip(Band& band, Worker& worker, int node);

    // Narrows the coverage of row y, pixels [x0, x1), by every clip of the
    // chain. False when nothing is left.
    bool clipRow(Band& band, Worker& worker, int node, int y, int x0, int x1, std::uint8_t* m);

    // Calls paint(y, x0, x1, coverage8) for the rows of a shape's fill within
    // the command's box and the band, narrowed by the command's clip.
    template <typename Paint>
    void fillRows(Band& band, Worker& worker, const Command& cmd, const Box& limit, Paint&& paint);

    static std::uint8_t* rowBuffer(Worker& worker, int n) {
        if (worker.row.size() < std::size_t(n)) worker.row.resize(std::size_t(n));
        return worker.row.data();
    }

    std::uint8_t* pixel(int x, int y) {
        return image.bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }

    // The union of the strokes of every contour of a shape, its outline
    // made ready (outlines), as 8-bit coverage within `limit`; paint(y, x0,
    // x1, coverage) then gets it row by row, narrowed by the clip.
    template <typename Paint>
    void strokeRows(Band& band, Worker& worker, std::uint32_t outline, int clipNode, const Box& limit, Paint&& paint);
    // Makes the outlines of the strokes of commands [from, to) ready, on a
    // thread for each set of memory prepared.
    void prepareStrokes(std::size_t from, std::size_t to);

    // The kept rows of command `index` of the band's range.
    template <typename Paint>
    void keptRows(const Band& band, std::size_t index, Paint&& paint);

    void run(Band& band, Worker& worker, std::size_t index);

    static Box expand(const Box& b, double by) {
        const int k = int(std::ceil(by));
        return {b.x0 - k, b.y0 - k, b.x1 + k, b.y1 + k};
    }

    // The coverage of a clip chain alone, row by row within limit.
    template <typename Paint>
    void coverRows(Band& band, Worker& worker, int node, const Box& limit, Paint&& paint);

    // One row of a piece: its gradient laid through the coverage, then the
    // cord image overlaid. Pixels a later opaque piece covers are skipped.
    void shadeRow(const PieceParams& p, int y, int x0, int x1, const std::uint8_t* m, const std::uint16_t* top,
                  std::size_t rank);
    // A run of pixels [x0, x1) of row y that the piece alone shows, wholly.
    void shadeOwned(const PieceParams& p, int y, int x0, int x1);

    static constexpr unsigned kCordAlpha = 115;  // 0.45, as 8 bits

    // Rows of a band: its pixels, occlusion and kept rows stay within the
    // cache of a core at the widest bitmaps painted.
    static constexpr int kBandRows = 64;

    // What one painting thread works with; borrowed for a painting, and
    // returned after it for the next (from any thread). The painting
    // threads then start on memory already touched, and allocate nothing
    // of their own that would stay behind in their heaps.
    static Shelf<Memory>& memories;
    // Runs work(Memory&) once on each set of prepared, each on a thread of
    // its own (the first on the calling one); returns when all are done.
    template <typename Work>
    void onThreads(Work&& work);

    void paintRange(std::size_t from, std::size_t to, int threads);
};

}  // namespace orielux
