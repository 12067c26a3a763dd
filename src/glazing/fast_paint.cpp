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
#include <bit>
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
// coverage m (null: whole), at the blend's alpha; hidden(x) says a pixel
// cannot show.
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
    // The alpha the image is laid at over a pixel of cover c at (u, v): the
    // blend's, narrowed by the cover and, near the rectangle's edges, by
    // its soft rim; 0 for none.
    const auto alphaAt = [&](unsigned c, std::int64_t at, std::int64_t av) {
        unsigned k = blend.alpha;
        if (!inside) {
            const float e = map.inside(double(at) / kOne + 0.5, double(av) / kOne + 0.5);
            if (e <= 0) return 0u;
            if (e < 1 || c < 255) k = mulUn8(blend.alpha, coverage8(float(c) / 255.0f * e));
        } else if (c < 255) {
            k = mulUn8(blend.alpha, c);
        }
        return k;
    };
    const auto lay = [&](std::uint8_t* pixel, unsigned grey, unsigned k) {
        if (pixel[3] == 255 && k == blend.alpha) {
            const std::uint8_t* row = table + grey * 256;
            pixel[0] = row[pixel[0]];
            pixel[1] = row[pixel[1]];
            pixel[2] = row[pixel[2]];
        } else {
            blendGrey(blend.mode, pixel, grey, k);
        }
    };
    // Each pixel of the row that shows, its grey bilinear, the edge pixels
    // extended, with 7-bit weights, truncated: greyAt(xa, xb, dx, v) blends
    // columns xa and xb (dx of the way) of the image rows at v.
    const auto eachPixel = [&](auto&& greyAt) {
        for (int x = x0; x < x1; ++x, d += 4, u += du, v += dv) {
            const unsigned c = m ? m[x - x0] : 255u;
            if (!c || hidden(x)) continue;
            const unsigned k = alphaAt(c, u, v);
            if (!k) continue;
            const int xi = int(u >> 32);
            const unsigned dx = unsigned((u >> 25) & 0x7f) << 1;
            lay(d, greyAt(std::clamp(xi, 0, w - 1), std::clamp(xi + 1, 0, w - 1), dx, v), k);
        }
    };
    const auto rowsAt = [&](std::int64_t at, unsigned& dy) {
        const int yi = int(at >> 32);
        dy = unsigned((at >> 25) & 0x7f) << 1;
        return std::pair{bytes + std::size_t(std::clamp(yi, 0, h - 1)) * std::size_t(w),
                         bytes + std::size_t(std::clamp(yi + 1, 0, h - 1)) * std::size_t(w)};
    };
    // Along a row of an upright image the two image rows stay the same:
    // they are blended once, for the columns the row reaches (the same sum
    // of products, taken in another order).
    if (dv == 0) {
        unsigned dy = 0;
        const auto [top, bottom] = rowsAt(v, dy);
        const std::int64_t uLast = u + du * (x1 - 1 - x0);
        const int lo = std::clamp(int(std::min(u, uLast) >> 32), 0, w - 1);
        const int hi = std::clamp(int(std::max(u, uLast) >> 32) + 1, 0, w - 1);
        thread_local std::vector<std::uint32_t> columns;
        if (columns.size() < std::size_t(hi - lo + 1)) columns.resize(std::size_t(hi - lo + 1));
        std::uint32_t* column = columns.data() - lo;
        for (int c = lo; c <= hi; ++c) column[c] = top[c] * (256 - dy) + bottom[c] * dy;
        eachPixel([&](int xa, int xb, unsigned dx, std::int64_t) {
            return (column[xa] * (256 - dx) + column[xb] * dx) >> 16;
        });
        return;
    }
    eachPixel([&](int xa, int xb, unsigned dx, std::int64_t at) {
        unsigned dy = 0;
        const auto [top, bottom] = rowsAt(at, dy);
        return (top[xa] * (256 - dx) * (256 - dy) + top[xb] * dx * (256 - dy) + bottom[xa] * (256 - dx) * dy +
                bottom[xb] * dx * dy) >>
               16;
    });
}

// Sets t[i] to rank wherever m[i] is 255 (whole cover), for n pixels.
void rankWhole(std::uint16_t* t, const std::uint8_t* m, int n, std::uint16_t rank) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi8(char(0xFF)), value = _mm_set1_epi16(short(rank));
    for (; i + 8 <= n; i += 8) {
        const __m128i whole = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + i)), full);
        const __m128i mask = _mm_unpacklo_epi8(whole, whole);
        if (_mm_movemask_epi8(mask) == 0) continue;
        __m128i* at = reinterpret_cast<__m128i*>(t + i);
        const __m128i was = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, was)));
    }
#endif
    for (; i < n; ++i)
        if (m[i] == 255) t[i] = rank;
}

// Calls stretch(from, to) for the stretches of m[0, n) that hold partial
// cover (neither 0 nor 255), a few whole or empty pixels between two of
// them taken along.
template <typename Stretch>
void partlyCovered(const std::uint8_t* m, int n, Stretch&& stretch) {
    constexpr int kGap = 8;
    int open = -1, last = -1;  // the stretch under way, and its last partial pixel
    const auto partial = [&](int i) {
        if (open >= 0 && i - last > kGap) {
            stretch(open, last + 1);
            open = -1;
        }
        if (open < 0) open = i;
        last = i;
    };
    int i = 0;
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi8(char(0xFF)), zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        unsigned bits =
            ~unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, full), _mm_cmpeq_epi8(v, zero)))) & 0xFFFFu;
        for (; bits; bits &= bits - 1) partial(i + std::countr_zero(bits));
    }
#endif
    for (; i < n; ++i)
        if (m[i] != 0 && m[i] != 255) partial(i);
    if (open >= 0) stretch(open, last + 1);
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
    // The runs of pixels each command shows alone, wholly covered and
    // covered by nothing later that is opaque: ownedStart[i] to
    // ownedStart[i + 1] of owned, for command i of the range (ranked only).
    struct Run {
        int y, x0, x1;
    };
    std::vector<std::uint32_t> ownedStart;
    std::vector<Run> owned;
    std::vector<std::pair<std::uint32_t, Run>> found;  // by rank, as the rows give them
    std::vector<std::uint32_t> ownedNext;              // where each command's next run goes, as they are placed

    // Calls run(y, x0, x1) for each run command `index` shows alone.
    template <typename Each>
    void forOwned(std::size_t index, Each&& each) const {
        const std::size_t i = index - first;
        for (std::uint32_t k = ownedStart[i]; k < ownedStart[i + 1]; ++k) each(owned[k].y, owned[k].x0, owned[k].x1);
    }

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
                    const auto keep = [&](int from, int to) {
                        const std::size_t n = std::size_t(to - from);
                        if (n > band.coverage.size() - band.coverageUsed) return;  // never: rows lie within the box
                        band.spans.push_back({y, from, to, band.coverageUsed});
                        std::memcpy(band.coverage.data() + band.coverageUsed, m + (from - x0), n);
                        band.coverageUsed += n;
                    };
                    if (!opaque) return keep(x0, x1);
                    // The wholly covered pixels are this command's as far as
                    // it knows (its own runs, once the band is ranked); only
                    // the partly covered ones are kept.
                    std::uint16_t* t = band.top.data() + std::size_t(y - band.rows.y0) * std::size_t(band.rows.x1);
                    rankWhole(t + x0, m, x1 - x0, rank);
                    partlyCovered(m, x1 - x0, [&](int from, int to) { keep(x0 + from, x0 + to); });
                });
            }
        }
        band.spanEnd[i] = std::uint32_t(band.spans.size());
    }
    if (ranked) ownedRuns(band);
}

// The runs of equal rank along the occlusion's rows, gathered by command.
void FastShading::Impl::ownedRuns(Band& band) {
    band.found.clear();
    const int width = band.rows.x1;
    for (int y = band.rows.y0; y < band.rows.y1; ++y) {
        const std::uint16_t* t = band.topRow(y);
        for (int x = 0; x < width;) {
            const std::uint16_t rank = t[x];
            int end = x + 1;
            while (end < width && t[end] == rank) ++end;
            if (rank) band.found.push_back({rank, {y, x, end}});
            x = end;
        }
    }
    // Rank r is command r - 1 of the range: counted at r, summed into the
    // first run of each command, then each run placed at its command's next.
    band.ownedStart.assign(band.count + 1, 0);
    for (const auto& [rank, run] : band.found) ++band.ownedStart[rank];
    for (std::size_t i = 1; i <= band.count; ++i) band.ownedStart[i] += band.ownedStart[i - 1];
    band.ownedNext.assign(band.ownedStart.begin(), band.ownedStart.end() - 1);
    band.owned.resize(band.found.size());
    for (const auto& [rank, run] : band.found) band.owned[band.ownedNext[rank - 1]++] = run;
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

// The union of the strokes of every contour of a shape (made ready by
// prepareStrokes), as 8-bit coverage, within `limit`; paint(y, x0, x1,
// coverage) then gets it row by row, narrowed by the clip. The contours'
// outlines are united as one polygon, as the stroke of the whole path is:
// where the strokes of neighbouring contours overlap (a came between two
// panes, a junction) the pixel is covered once.
template <typename Paint>
void FastShading::Impl::strokeRows(Band& band, Worker& worker, std::uint32_t outline, int clipNode, const Box& limit,
                                   Paint&& paint) {
    prepareClip(band, worker, clipNode);
    const auto row = [&](int y, int x0, int x1, const std::uint8_t* c) {
        unsigned any = 0;
        for (int i = 0; i < x1 - x0; ++i) any |= c[i];
        if (!any) return;
        std::uint8_t* m = rowBuffer(worker, x1 - x0);
        std::memcpy(m, c, std::size_t(x1 - x0));
        if (clipRow(band, worker, clipNode, y, x0, x1, m)) paint(y, x0, x1, m);
    };
    const StrokeOutline& shape = outlines[outline];
    if (shape.ring) worker.rasteriser.fill(*shape.ring, shape.ringFirst, 2, Rule::nonZero, limit, row);
    else worker.rasteriser.unite(shape.united, limit, row);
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
        if (band.ranked && occludes(cmd)) {
            band.forOwned(index, [&](int y, int x0, int x1) {
                std::uint8_t* d = pixel(x0, y);
                for (int x = x0; x < x1; ++x, d += 4) std::memcpy(d, &cmd.colour, 4);
            });
        }
        keptRows(band, index, [&](int y, int x0, int x1, const std::uint8_t* m) {
            const std::uint16_t* t = band.topRow(y);
            overRow(pixel(x0, y), m, x1 - x0, cmd.colour, t ? t + x0 : nullptr, unsigned(rank));
        });
        return;
    }
    case Kind::stroke: {
        const Box limit = cmd.box.intersect(band.rows);
        if (limit.empty()) return;
        strokeRows(band, worker, cmd.extra, cmd.clip, limit, [&](int y, int x0, int x1, const std::uint8_t* m) {
            const std::uint16_t* t = band.topRow(y);
            overRow(pixel(x0, y), m, x1 - x0, cmd.colour, t ? t + x0 : nullptr, unsigned(rank));
        });
        return;
    }
    case Kind::piece: {
        const PieceParams& p = pieces[cmd.extra];
        // What it shows alone, then its edges where they show.
        if (band.ranked) band.forOwned(index, [&](int y, int x0, int x1) { shadeOwned(p, y, x0, x1); });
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
            strokeRows(band, worker, lead.outline, lead.clip, limit, [&](int y, int x0, int x1, const std::uint8_t* m) {
                std::uint8_t* d = mp.mask.bytes.data() + std::size_t(y) * std::size_t(mp.width) + std::size_t(x0);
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
// cord image overlaid. Pixels a later opaque piece covers are skipped, and
// with occlusion so are those it covers wholly: they are its own runs
// (shadeOwned).
void FastShading::Impl::shadeRow(const PieceParams& p, int y, int x0, int x1, const std::uint8_t* m,
                                 const std::uint16_t* top, std::size_t rank) {
    const double Y = y + 0.5, X0 = x0 + 0.5;
    const float dt = float(p.gx);
    float t = float(p.gx * X0 + p.gy * Y + p.g0);
    const float dark[3] = {p.dark[0] + 0.5f, p.dark[1] + 0.5f, p.dark[2] + 0.5f};
    const float span[3] = {p.light[0] - p.dark[0], p.light[1] - p.dark[1], p.light[2] - p.dark[2]};
    std::uint8_t* d = pixel(x0, y);
    // With occlusion a pixel of whole cover is in one of its runs, or hidden.
    auto hidden = [&](int x) { return top && (m[x - x0] == 255 || top[x] > rank); };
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

// A run of pixels the piece covers wholly and alone: its gradient replaces
// them, four at a time, then the cord image is overlaid on the opaque glass.
void FastShading::Impl::shadeOwned(const PieceParams& p, int y, int x0, int x1) {
    const double Y = y + 0.5, X0 = x0 + 0.5;
    const float dt = float(p.gx);
    const float t0 = float(p.gx * X0 + p.gy * Y + p.g0);
    const float dark[3] = {p.dark[0] + 0.5f, p.dark[1] + 0.5f, p.dark[2] + 0.5f};
    const float span[3] = {p.light[0] - p.dark[0], p.light[1] - p.dark[1], p.light[2] - p.dark[2]};
    std::uint8_t* d = pixel(x0, y);
    const int n = x1 - x0;
    int i = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 step = _mm_set1_ps(dt), base = _mm_set1_ps(t0), lanes = _mm_setr_ps(0, 1, 2, 3);
    const __m128 dr = _mm_set1_ps(dark[0]), dg = _mm_set1_ps(dark[1]), db = _mm_set1_ps(dark[2]);
    const __m128 sr = _mm_set1_ps(span[0]), sg = _mm_set1_ps(span[1]), sb = _mm_set1_ps(span[2]);
    const __m128i alpha = _mm_set1_epi32(255);
    for (; i + 4 <= n; i += 4) {
        const __m128 t = _mm_add_ps(base, _mm_mul_ps(_mm_add_ps(_mm_set1_ps(float(i)), lanes), step));
        const __m128 k = _mm_min_ps(_mm_max_ps(t, zero), one);
        const __m128i r = _mm_cvttps_epi32(_mm_add_ps(dr, _mm_mul_ps(sr, k)));
        const __m128i g = _mm_cvttps_epi32(_mm_add_ps(dg, _mm_mul_ps(sg, k)));
        const __m128i b = _mm_cvttps_epi32(_mm_add_ps(db, _mm_mul_ps(sb, k)));
        const __m128i rg = _mm_packs_epi32(r, g), ba = _mm_packs_epi32(b, alpha);
        const __m128i rb = _mm_unpacklo_epi16(rg, ba), ga = _mm_unpackhi_epi16(rg, ba);
        const __m128i pixels = _mm_packus_epi16(_mm_unpacklo_epi16(rb, ga), _mm_unpackhi_epi16(rb, ga));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), pixels);
    }
#endif
    for (; i < n; ++i) {
        const float k = std::clamp(t0 + float(i) * dt, 0.0f, 1.0f);
        std::uint8_t* q = d + 4 * i;
        q[0] = std::uint8_t(dark[0] + span[0] * k);
        q[1] = std::uint8_t(dark[1] + span[1] * k);
        q[2] = std::uint8_t(dark[2] + span[2] * k);
        q[3] = 255;
    }
    if (p.cords && cordsReady) {
        imageRow(p.map, *p.blend, y, x0, x1, nullptr, d, [](int) { return false; });
    }
}

// >>memory

// What the painting threads worked with, kept for the next painting: a
// design, or the next pass of one, then starts on memory already touched.
// As many sets are kept as one painting uses (one a thread), and two more.
// Made before main, so before any painting thread; never destroyed (see
// fast::Shelf).
fast::Shelf<FastShading::Impl::Memory>& FastShading::Impl::memories =
    *new fast::Shelf<Memory>(std::size_t(coreCount() + 2));

FastShading::Impl::Impl() = default;

FastShading::Impl::~Impl() {
    for (std::unique_ptr<Memory>& memory : prepared) memories.give(std::move(memory));
}

// Runs work(memory) once on each set of prepared, on a thread of its own
// (the first on this one), and returns when all are done.
template <typename Work>
void FastShading::Impl::onThreads(Work&& work) {
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < prepared.size(); ++t) {
        try {
            helpers.emplace_back([&work, &memory = *prepared[t]] { work(memory); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer do the work
        }
    }
    work(*prepared[0]);
    for (auto& helper : helpers) helper.join();
}

// >>painting

// The outlines of the strokes of commands [from, to) and of their mattes'
// cames, each made ready for its unions once: the commands are taken in
// turn by a thread for each set of memory prepared.
void FastShading::Impl::prepareStrokes(std::size_t from, std::size_t to) {
    // Only the contours whose strokes reach into the pixels the stroke may
    // touch (its box, narrowed by its clip) count.
    struct Job {
        std::uint32_t shape, outline;
        raster::StrokeStyle style;
        Box box;
    };
    std::vector<Job> jobs;
    for (std::size_t i = from; i < to; ++i) {
        const Command& cmd = commands[i];
        if (cmd.kind == Kind::stroke) jobs.push_back({cmd.shape, cmd.extra, cmd.style, cmd.box});
        if (cmd.kind != Kind::matteMask) continue;
        const MatteParams& mp = mattes[cmd.extra];
        for (const MatteLeadRecord& lead : mp.leads)
            jobs.push_back({lead.shape, lead.outline, lead.style, clipBox(lead.clip, {0, 0, mp.width, mp.height})});
    }
    if (jobs.empty()) return;
    // Each thread makes its outlines in memory of its own (prepared), held
    // until the bands are painted.
    for (const std::unique_ptr<Memory>& memory : prepared) {
        memory->worker.unions.clear();
        memory->worker.rings.clear();
    }
    std::atomic<std::size_t> next{0};
    onThreads([&](Memory& memory) {
        Worker& worker = memory.worker;
        Contours& outline = worker.outline;
        for (std::size_t j = next++; j < jobs.size(); j = next++) {
            const Job& job = jobs[j];
            const ShapeRecord& shape = shapes[job.shape];
            outline.clear();
            const float reach = float(job.style.width / 2 + 2);
            int stroked = 0;
            bool ring = false;
            for (std::uint32_t c = shape.first; c < shape.first + shape.count; ++c) {
                const auto& contour = geometry.contours[c];
                if (contour.maxY + reach <= job.box.y0 || contour.minY - reach >= job.box.y1 ||
                    contour.maxX + reach <= job.box.x0 || contour.minX - reach >= job.box.x1)
                    continue;
                ring = raster::stroke(geometry, c, job.style, kTolerance, outline);
                ++stroked;
            }
            StrokeOutline& made = outlines[job.outline];
            if (stroked == 1 && ring && outline.contours.size() == 2) {
                // Its two contours appended to the thread's rings.
                Contours& rings = worker.rings;
                made.ring = &rings;
                made.ringFirst = std::uint32_t(rings.contours.size());
                const std::uint32_t offset = std::uint32_t(rings.points.size());
                rings.points.insert(rings.points.end(), outline.points.begin(), outline.points.end());
                for (Contours::Contour contour : outline.contours) {
                    contour.first += offset;
                    rings.contours.push_back(contour);
                }
            } else {
                made.united = raster::UnionShape(outline, 0, outline.contours.size(), worker.unions);
            }
        }
    });
}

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
    // One set of working memory a thread, for every step of the painting:
    // the outlines the first step makes in a thread's memory are read by
    // all threads after it.
    threads = std::max(1, std::min(threads, bandCount));
    for (int t = 0; t < threads; ++t) prepared.push_back(memories.borrow());
    auto parallel = [&](auto&& work) {
        std::atomic<int> next{0};
        onThreads([&](Memory& memory) {
            for (int b = next++; b < bandCount; b = next++) work(b, memory.band, memory.worker);
        });
    };

    // Every stroke's outline, once for all the bands.
    prepareStrokes(from, to);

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
    for (std::unique_ptr<Memory>& memory : prepared) memories.give(std::move(memory));
    prepared.clear();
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
