// SPDX-License-Identifier: MIT
// The fast glass shading's band painting: the recorded commands replayed
// over horizontal bands of the bitmap, each band on one thread, with the
// rasteriser of glazing/raster.h and the pixel arithmetic of
// imaging/pixel_ops.h.
//
// Sections:
//   >>image rows     a grey image laid over a row of pixels
//   >>bands          what a thread works on for one band
//   >>occlusion      the pixels no earlier command can show through
//   >>clips          clip masks, made once per band, and rows narrowed by them
//   >>rows           the rows of fills, stroke unions, kept rows and clips
//   >>commands       one command over one band
//   >>pieces         a piece's gradient and cords along a row
//   >>memory         the threads' working memory, kept between paintings
//   >>painting       the bands on their threads

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/queue.h"
#include "glazing/fast_record.h"
#include "imaging/blur.h"
#include "imaging/pixel_ops.h"

namespace orielux {

using namespace fast;
using pixel::blendGrey;
using pixel::coverage8;
using pixel::mulUn8;
using pixel::over;
using pixel::overRow;

namespace {

// >>image rows

// Lays a grey image through `map` over one row of pixels [x0, x1) with
// coverage m, at the blend's alpha; hidden(x) says a pixel cannot show.
template <typename Hidden>
void imageRow(const ImageMap& map, const GreyBlend& blend, int y, int x0, int x1, const std::uint8_t* m,
              std::uint8_t* d, Hidden&& hidden) {
    constexpr double kOne = 4294967296.0;  // 32 fractional bits
    const double Y = y + 0.5, X0 = x0 + 0.5;
    const double u0 = map.ua * X0 + map.uc * Y + map.ue, v0 = map.vb * X0 + map.vd * Y + map.vf;
    const double u1 = u0 + map.ua * (x1 - 1 - x0), v1 = v0 + map.vb * (x1 - 1 - x0);
    const int w = map.image->width, h = map.image->height;
    // A row wholly inside the image's rectangle needs no soft rim.
    const double margin = 1 / std::max(1e-6, double(map.edge));
    const bool inside = std::min(u0, u1) >= margin && std::max(u0, u1) <= w - margin && std::min(v0, v1) >= margin &&
                        std::max(v0, v1) <= h - margin;
    std::int64_t u = std::int64_t(std::floor((u0 - 0.5) * kOne)), v = std::int64_t(std::floor((v0 - 0.5) * kOne));
    const std::int64_t du = std::int64_t(std::llround(map.ua * kOne)), dv = std::int64_t(std::llround(map.vb * kOne));
    const std::uint8_t* bytes = map.image->bytes.data();
    const std::uint8_t* table = blend.table.data();
    // Along a row of an upright image the two image rows stay the same.
    bool rowsKnown = false;
    unsigned dy = 0;
    const std::uint8_t* top = bytes;
    const std::uint8_t* bottom = bytes;
    for (int x = x0; x < x1; ++x, d += 4, u += du, v += dv) {
        const unsigned c = m[x - x0];
        if (!c || hidden(x)) continue;
        unsigned k = blend.alpha;
        if (!inside) {
            const float e = map.inside(double(u) / kOne + 0.5, double(v) / kOne + 0.5);
            if (e <= 0) continue;
            if (e < 1 || c < 255) k = mulUn8(blend.alpha, coverage8(float(c) / 255.0f * e));
        } else if (c < 255) {
            k = mulUn8(blend.alpha, c);
        }
        if (!k) continue;
        // Bilinear, the edge pixels extended, with 7-bit weights, truncated.
        const int xi = int(u >> 32);
        const unsigned dx = unsigned((u >> 25) & 0x7f) << 1;
        const int xa = std::clamp(xi, 0, w - 1), xb = std::clamp(xi + 1, 0, w - 1);
        if (dv != 0 || !rowsKnown) {
            const int yi = int(v >> 32);
            dy = unsigned((v >> 25) & 0x7f) << 1;
            top = bytes + std::size_t(std::clamp(yi, 0, h - 1)) * std::size_t(w);
            bottom = bytes + std::size_t(std::clamp(yi + 1, 0, h - 1)) * std::size_t(w);
            rowsKnown = true;
        }
        const unsigned grey = (top[xa] * (256 - dx) * (256 - dy) + top[xb] * dx * (256 - dy) +
                               bottom[xa] * (256 - dx) * dy + bottom[xb] * dx * dy) >>
                              16;
        if (d[3] == 255 && k == blend.alpha) {
            const std::uint8_t* row = table + grey * 256;
            d[0] = row[d[0]];
            d[1] = row[d[1]];
            d[2] = row[d[2]];
        } else {
            blendGrey(blend.mode, d, grey, k);
        }
    }
}

}  // namespace

// >>bands

// What a thread works on for one band; it paints its bands one after
// another, each reusing the memory of the one before.
struct FastShading::Impl::Band {
    Box rows;       // of the bitmap
    Box matteRows;  // of the matte's mask
    std::vector<Mask> masks;

    // Occlusion: the rank (1 + index from `first`) of the last command
    // that covers each pixel wholly with opaque paint that does not
    // depend on what lies below (pieces, opaque fills); 0 for none.
    // What any earlier command does to such a pixel cannot show, so
    // it is not painted. Rows of the pieces and fills, clipped, are kept
    // from that pass for the painting.
    std::size_t first = 0, count = 0;
    bool ranked = false;
    PageVector<std::uint16_t> top;
    struct Span {
        int y, x0, x1;
        std::size_t offset;
    };
    std::vector<Span> spans;
    std::vector<std::uint32_t> spanEnd;  // per command of the range
    PageVector<std::uint8_t> coverage;   // its size is the room; what is used, coverageUsed
    std::size_t coverageUsed = 0;

    // Ready for the rows `bitmapRows` of the bitmap and `maskRows` of a matte's mask.
    void start(Box bitmapRows, Box maskRows) {
        rows = bitmapRows;
        matteRows = maskRows;
        for (Mask& m : masks) m.made = false;
        first = count = 0;
        ranked = false;
        spans.clear();
        spanEnd.clear();
        coverageUsed = 0;
    }

    // The occlusion row of y (null without occlusion).
    const std::uint16_t* topRow(int y) const {
        return ranked ? top.data() + std::size_t(y - rows.y0) * std::size_t(rows.x1) : nullptr;
    }
};

struct FastShading::Impl::Memory {
    Worker worker;
    Band band;
};

// >>occlusion

// Rasterises the pieces and fills of commands [first, first + count)
// within the band once, keeping their rows and marking what each covers.
void FastShading::Impl::occlusion(Band& band, Worker& worker, std::size_t first, std::size_t count) {
    band.first = first;
    band.count = count;
    band.spans.clear();
    band.spanEnd.assign(count, 0);
    const bool ranked = count < 65535;
    band.ranked = ranked;
    if (ranked) band.top.assign(std::size_t(band.rows.x1) * std::size_t(band.rows.y1 - band.rows.y0), 0);
    // Room for every row kept, so that the store never moves.
    std::size_t room = 0, rows = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Command& cmd = commands[first + i];
        if (cmd.kind != Kind::piece && cmd.kind != Kind::fill) continue;
        const Box b = cmd.box.intersect(band.rows);
        if (b.empty()) continue;
        room += std::size_t(b.x1 - b.x0) * std::size_t(b.y1 - b.y0);
        rows += std::size_t(b.y1 - b.y0);
    }
    if (band.coverage.size() < room) {
        band.coverage.clear();
        band.coverage.resize(room);
    }
    band.coverageUsed = 0;
    band.spans.reserve(rows);
    for (std::size_t i = 0; i < count; ++i) {
        const Command& cmd = commands[first + i];
        if (cmd.kind == Kind::piece || cmd.kind == Kind::fill) {
            const Box limit = cmd.box.intersect(band.rows);
            if (!limit.empty()) {
                const std::uint16_t rank = std::uint16_t(i + 1);
                const bool opaque = ranked && occludes(cmd);
                fillRows(band, worker, cmd, limit, [&](int y, int x0, int x1, const std::uint8_t* m) {
                    const std::size_t n = std::size_t(x1 - x0);
                    if (n > band.coverage.size() - band.coverageUsed) return;  // never: rows lie within the box
                    band.spans.push_back({y, x0, x1, band.coverageUsed});
                    std::memcpy(band.coverage.data() + band.coverageUsed, m, n);
                    band.coverageUsed += n;
                    if (!opaque) return;
                    std::uint16_t* t = band.top.data() + std::size_t(y - band.rows.y0) * std::size_t(band.rows.x1);
                    for (int x = x0; x < x1; ++x)
                        if (m[x - x0] == 255) t[x] = rank;
                });
            }
        }
        band.spanEnd[i] = std::uint32_t(band.spans.size());
    }
}

// >>clips

const Mask& FastShading::Impl::mask(Band& band, Worker& worker, int index) {
    if (band.masks.size() < maskSpecs.size()) band.masks.resize(maskSpecs.size());
    Mask& m = band.masks[std::size_t(index)];
    if (m.made) return m;
    m.made = true;
    const MaskSpec& spec = maskSpecs[std::size_t(index)];
    const ShapeRecord& shape = shapes[spec.shape];
    m.box = shape.box.intersect(spec.matteSpace ? band.matteRows : band.rows);
    if (m.box.empty()) return m;
    const int w = m.box.x1 - m.box.x0;
    const std::size_t size = std::size_t(w) * std::size_t(m.box.y1 - m.box.y0);
    m.coverage.assign(size, 0);
    worker.rasteriser.fill(
        geometry, shape.first, shape.count, spec.rule, m.box, [&](int y, int x0, int x1, const std::uint8_t* c) {
            std::memcpy(m.coverage.data() + std::size_t(y - m.box.y0) * std::size_t(w) + std::size_t(x0 - m.box.x0), c,
                        std::size_t(x1 - x0));
        });
    return m;
}

// Makes the masks of a clip chain before a fill needs them: the
// rasteriser does one shape at a time.
void FastShading::Impl::prepareClip(Band& band, Worker& worker, int node) {
    for (; node >= 0; node = nodes[std::size_t(node)].parent) mask(band, worker, nodes[std::size_t(node)].mask);
}

// Narrows the coverage of row y, pixels [x0, x1), by every clip of the
// chain. False when nothing is left.
bool FastShading::Impl::clipRow(Band& band, Worker& worker, int node, int y, int x0, int x1, std::uint8_t* m) {
    for (; node >= 0; node = nodes[std::size_t(node)].parent) {
        const Mask& k = mask(band, worker, nodes[std::size_t(node)].mask);
        if (y < k.box.y0 || y >= k.box.y1 || x0 < k.box.x0 || x1 > k.box.x1) return false;
        const std::uint8_t* c = k.coverage.data() + std::size_t(y - k.box.y0) * std::size_t(k.box.x1 - k.box.x0) +
                                std::size_t(x0 - k.box.x0);
        unsigned any = 0;
        for (int i = 0; i < x1 - x0; ++i) {
            m[i] = std::uint8_t(mulUn8(m[i], c[i]));
            any |= m[i];
        }
        if (!any) return false;
    }
    return true;
}

// >>rows

// Calls paint(y, x0, x1, coverage8) for the rows of a shape's fill within
// the command's box and the band, narrowed by the command's clip.
template <typename Paint>
void FastShading::Impl::fillRows(Band& band, Worker& worker, const Command& cmd, const Box& limit, Paint&& paint) {
    const ShapeRecord& shape = shapes[cmd.shape];
    prepareClip(band, worker, cmd.clip);
    worker.rasteriser.fill(geometry, shape.first, shape.count, cmd.rule, limit,
                           [&](int y, int x0, int x1, const std::uint8_t* c) {
                               unsigned any = 0;
                               for (int i = 0; i < x1 - x0; ++i) any |= c[i];
                               if (!any) return;
                               std::uint8_t* m = rowBuffer(worker, x1 - x0);
                               std::memcpy(m, c, std::size_t(x1 - x0));
                               if (!clipRow(band, worker, cmd.clip, y, x0, x1, m)) return;
                               paint(y, x0, x1, m);
                           });
}

// The union of the strokes of every contour of a shape, as 8-bit
// coverage, within `limit`; paint(y, x0, x1, coverage) then gets it row by
// row, narrowed by the clip. The contours' outlines are united as one
// polygon, as the stroke of the whole path is: where the strokes of
// neighbouring contours overlap (a came between two panes, a junction)
// the pixel is covered once.
template <typename Paint>
void FastShading::Impl::strokeRows(Band& band, Worker& worker, std::uint32_t shapeIndex, int clipNode,
                                   const raster::StrokeStyle& style, const Box& limit, Paint&& paint) {
    const ShapeRecord& shape = shapes[shapeIndex];
    prepareClip(band, worker, clipNode);
    worker.outline.clear();
    const float reach = float(style.width / 2 + 2);
    for (std::uint32_t c = shape.first; c < shape.first + shape.count; ++c) {
        const auto& contour = geometry.contours[c];
        if (contour.maxY + reach <= limit.y0 || contour.minY - reach >= limit.y1 || contour.maxX + reach <= limit.x0 ||
            contour.minX - reach >= limit.x1)
            continue;
        raster::stroke(geometry, c, style, kTolerance, worker.outline);
    }
    worker.rasteriser.unite(worker.outline, 0, worker.outline.contours.size(), limit,
                            [&](int y, int x0, int x1, const std::uint8_t* c) {
                                unsigned any = 0;
                                for (int i = 0; i < x1 - x0; ++i) any |= c[i];
                                if (!any) return;
                                std::uint8_t* m = rowBuffer(worker, x1 - x0);
                                std::memcpy(m, c, std::size_t(x1 - x0));
                                if (clipRow(band, worker, clipNode, y, x0, x1, m)) paint(y, x0, x1, m);
                            });
}

// The kept rows of command `index` of the band's range.
template <typename Paint>
void FastShading::Impl::keptRows(const Band& band, std::size_t index, Paint&& paint) {
    const std::size_t i = index - band.first;
    for (std::size_t k = i == 0 ? 0 : band.spanEnd[i - 1]; k < band.spanEnd[i]; ++k) {
        const Band::Span& span = band.spans[k];
        paint(span.y, span.x0, span.x1, band.coverage.data() + span.offset);
    }
}

// The coverage of a clip chain alone, row by row within limit.
template <typename Paint>
void FastShading::Impl::coverRows(Band& band, Worker& worker, int node, const Box& limit, Paint&& paint) {
    if (node < 0) return;
    const int n = limit.x1 - limit.x0;
    for (int y = limit.y0; y < limit.y1; ++y) {
        std::uint8_t* m = rowBuffer(worker, n);
        std::memset(m, 255, std::size_t(n));
        if (clipRow(band, worker, node, y, limit.x0, limit.x1, m)) paint(y, limit.x0, limit.x1, m);
    }
}

// >>commands

void FastShading::Impl::run(Band& band, Worker& worker, std::size_t index) {
    const Command& cmd = commands[index];
    const std::size_t rank = index - band.first + 1;
    switch (cmd.kind) {
    case Kind::fill: {
        keptRows(band, index, [&](int y, int x0, int x1, const std::uint8_t* m) {
            const std::uint16_t* t = band.topRow(y);
            overRow(pixel(x0, y), m, x1 - x0, cmd.colour, t ? t + x0 : nullptr, unsigned(rank));
        });
        return;
    }
    case Kind::stroke: {
        const Box limit = cmd.box.intersect(band.rows);
        if (limit.empty()) return;
        strokeRows(band, worker, cmd.shape, cmd.clip, cmd.style, limit,
                   [&](int y, int x0, int x1, const std::uint8_t* m) {
                       const std::uint16_t* t = band.topRow(y);
                       overRow(pixel(x0, y), m, x1 - x0, cmd.colour, t ? t + x0 : nullptr, unsigned(rank));
                   });
        return;
    }
    case Kind::piece: {
        const PieceParams& p = pieces[cmd.extra];
        keptRows(band, index, [&](int y, int x0, int x1, const std::uint8_t* m) {
            shadeRow(p, y, x0, x1, m, band.topRow(y), rank);
        });
        return;
    }
    case Kind::noise: {
        const Box limit = cmd.box.intersect(band.rows);
        if (limit.empty()) return;
        const OverlayParams& o = overlays[cmd.extra];
        // The clip itself is the coverage: the openings under the image.
        coverRows(band, worker, cmd.clip, limit, [&](int y, int x0, int x1, const std::uint8_t* m) {
            const std::uint16_t* t = band.topRow(y);
            imageRow(o.map, *o.blend, y, x0, x1, m, pixel(x0, y), [&](int x) { return t && t[x] > rank; });
        });
        return;
    }
    case Kind::matteMask: {
        MatteParams& mp = mattes[cmd.extra];
        if (band.matteRows.empty()) return;
        for (const MatteLeadRecord& lead : mp.leads) {
            const Box limit =
                clipBox(lead.clip, band.matteRows).intersect(expand(shapes[lead.shape].box, lead.style.width / 2 + 2));
            if (limit.empty()) continue;
            strokeRows(band, worker, lead.shape, lead.clip, lead.style, limit,
                       [&](int y, int x0, int x1, const std::uint8_t* m) {
                           std::uint8_t* d =
                               mp.mask.bytes.data() + std::size_t(y) * std::size_t(mp.width) + std::size_t(x0);
                           for (int i = 0; i < x1 - x0; ++i)
                               if (m[i]) d[i] = std::uint8_t(mulUn8(d[i], 255 - m[i]));
                       });
        }
        return;
    }
    case Kind::matteApply: {
        const Box limit = cmd.box.intersect(band.rows);
        if (limit.empty()) return;
        const MatteParams& mp = mattes[cmd.extra];
        coverRows(band, worker, cmd.clip, limit, [&](int y, int x0, int x1, const std::uint8_t* m) {
            const std::uint16_t* t = band.topRow(y);
            imageRow(mp.map, *mp.blend, y, x0, x1, m, pixel(x0, y), [&](int x) { return t && t[x] > rank; });
        });
        return;
    }
    }
}

// >>pieces

// One row of a piece: its gradient laid through the coverage, then the
// cord image overlaid. Pixels a later opaque piece covers are skipped.
void FastShading::Impl::shadeRow(const PieceParams& p, int y, int x0, int x1, const std::uint8_t* m,
                                 const std::uint16_t* top, std::size_t rank) {
    const double Y = y + 0.5, X0 = x0 + 0.5;
    const float dt = float(p.gx);
    float t = float(p.gx * X0 + p.gy * Y + p.g0);
    const float dark[3] = {p.dark[0] + 0.5f, p.dark[1] + 0.5f, p.dark[2] + 0.5f};
    const float span[3] = {p.light[0] - p.dark[0], p.light[1] - p.dark[1], p.light[2] - p.dark[2]};
    std::uint8_t* d = pixel(x0, y);
    auto hidden = [&](int x) { return top && top[x] > rank; };
    for (int x = x0; x < x1; ++x, d += 4, t += dt) {
        const unsigned c = m[x - x0];
        if (!c || hidden(x)) continue;
        const float k = std::clamp(t, 0.0f, 1.0f);
        const Rgba8 g{std::uint8_t(dark[0] + span[0] * k), std::uint8_t(dark[1] + span[1] * k),
                      std::uint8_t(dark[2] + span[2] * k), 255};
        over(d, g, c);
    }
    if (p.cords && cordsReady) imageRow(p.map, *p.blend, y, x0, x1, m, pixel(x0, y), hidden);
}

// >>memory

// What the painting threads worked with, kept for the next painting: a
// design, or the next pass of one, then starts on memory already touched.
// A few sets are kept, as many as the threads of one painting and then
// some; the rest are freed.
struct FastShading::Impl::MemoryShelf {
    static constexpr std::size_t kKept = 8;
    std::mutex lock;
    std::vector<std::unique_ptr<Memory>> kept;

    // Never destroyed: a painting on a queue's thread may still return its
    // memory while the process exits. Made before main, so before any
    // painting thread.
    static MemoryShelf& get() { return *instance; }
    static MemoryShelf* const instance;
};

FastShading::Impl::MemoryShelf* const FastShading::Impl::MemoryShelf::instance = new MemoryShelf;

std::unique_ptr<FastShading::Impl::Memory> FastShading::Impl::borrowMemory() {
    MemoryShelf& shelf = MemoryShelf::get();
    {
        std::lock_guard lock(shelf.lock);
        if (!shelf.kept.empty()) {
            std::unique_ptr<Memory> memory = std::move(shelf.kept.back());
            shelf.kept.pop_back();
            return memory;
        }
    }
    return std::make_unique<Memory>();
}

void FastShading::Impl::returnMemory(std::unique_ptr<Memory> memory) {
    MemoryShelf& shelf = MemoryShelf::get();
    std::lock_guard lock(shelf.lock);
    if (shelf.kept.size() < MemoryShelf::kKept) shelf.kept.push_back(std::move(memory));
}

// >>painting

void FastShading::Impl::paintRange(std::size_t from, std::size_t to, int threads) {
    if (from >= to) return;
    // Bands of about kBandRows rows, many per thread, taken in turn so that
    // no thread waits long for another; even one thread paints band by
    // band, which keeps what a band works on within the cache, and each
    // thread reuses its memory from band to band: fresh memory costs more
    // to touch than the painting that fills it.
    const int bandCount = std::max(1, height / kBandRows);
    auto rowsOf = [bandCount](int b, int w, int h) {
        return Box{0, int(std::int64_t(h) * b / bandCount), w, int(std::int64_t(h) * (b + 1) / bandCount)};
    };
    auto parallel = [&](auto&& work) {
        std::atomic<int> next{0};
        auto loop = [&] {
            std::unique_ptr<Memory> memory = borrowMemory();
            for (int b = next++; b < bandCount; b = next++) work(b, memory->band, memory->worker);
            returnMemory(std::move(memory));
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < std::min(threads, bandCount); ++t) {
            try {
                helpers.emplace_back(loop);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: fewer do the work
            }
        }
        loop();
        for (auto& helper : helpers) helper.join();
    };

    // A matte's mask depends on its own strokes alone: it is stroked band by
    // band and blurred as a whole first, and multiplied in where its command
    // comes.
    for (std::size_t i = from; i < to; ++i) {
        if (commands[i].kind != Kind::matteMask) continue;
        MatteParams& mp = mattes[commands[i].extra];
        parallel([&](int b, Band& band, Worker& worker) {
            band.start({}, rowsOf(b, mp.width, mp.height));
            run(band, worker, i);
        });
        GaussianBlur blur;
        blur.apply(mp.mask, mp.sigmaPx);
        if (auto map =
                imageMap(mp.mask, Rect{0, 0, double(width), double(height)}, Affine{1, 0, 0, -1, 0, double(height)}))
            mp.map = *map;
    }
    // Then every band, all its commands in order.
    parallel([&](int b, Band& band, Worker& worker) {
        band.start(rowsOf(b, width, height), {});
        occlusion(band, worker, from, to - from);
        for (std::size_t i = from; i < to; ++i)
            if (commands[i].kind != Kind::matteMask) run(band, worker, i);
    });
}

void FastShading::paint(int threads) {
    if (impl_->zeroing.valid()) impl_->zeroing.get();
    if (threads <= 0) threads = coreCount();
    impl_->paintRange(impl_->painted, impl_->commands.size(), threads);
    impl_->painted = impl_->commands.size();
}

RgbaImage FastShading::takeImage() {
    if (impl_->zeroing.valid()) impl_->zeroing.get();
    return std::move(impl_->image);
}

}  // namespace orielux
