// SPDX-License-Identifier: MIT
// Sections:
//   >>courses                the wall's blocks, courses and tone
//   >>the wall in strokes    every step through the drawing library, under any transform
//   >>the wall's own pixels  steps 1 to 7 painted here, under an axis-aligned transform
//   >>painting               the wall's tints, and which way each step is painted

#include "textures/stone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "base/limits.h"
#include "design/tracery.h"
#include "imaging/pixel_ops.h"
#include "textures/kit.h"

namespace orielux::Stone {
namespace {

// >>courses

constexpr int kCourses = 30;
constexpr double kCourseHeight = 58, kBlockWidth = 90;
constexpr double kLeft = -300, kRight = 1900;
constexpr Rect kWall{-300, -300, 2200, 1700};

// The one warm grey of the stone at brightness k.
Colour tone(double k, double alpha = 1) { return {0.54 * k, 0.47 * k, 0.40 * k, alpha}; }

double courseTop(int i) { return -296 + kCourseHeight * i; }
// Even courses start at the wall's left edge, odd ones half a block in.
double courseStart(int i) { return i % 2 == 0 ? -300 : -255; }

// >>the wall in strokes

Path mortarJoints() {
    Path joints;
    for (int i = 0; i < kCourses; ++i) {
        const double y = courseTop(i);
        joints.moveTo({kLeft, y});
        joints.lineTo({kRight, y});
        double x = courseStart(i);
        do {
            joints.moveTo({x, y});
            joints.lineTo({x, y + kCourseHeight});
            x += kBlockWidth;
        } while (x < kRight);
    }
    return joints;
}

// The warm tint's red of 1.08 saturates in the bitmap.
Colour tintColour(double h) {
    return h < 0 ? Colour{0, 0, 0, 0.22 * std::fabs(h)} : Colour{1.08, 0.94, 0.80, 0.03 * h};
}

void tintBlocks(Context& context, const std::vector<double>& tints) {
    std::size_t next = 0;
    for (int i = 0; i < kCourses; ++i) {
        const double y = courseTop(i);
        double x = courseStart(i);
        do {
            const double h = tints[next++];
            context.setFillColour(tintColour(h));
            context.fillRect({x, y, kBlockWidth, kCourseHeight});
            x += kBlockWidth;
        } while (x < kRight);
    }
}

void grain(Context& context, SplitMix64& rng) {
    const std::uint64_t coarseSeed = rng.next();
    std::optional<DrawImage> coarse;
    if (auto bytes = Kit::noise(coarseSeed, 240)) coarse = DrawImage::fromGrey(*bytes);
    if (!coarse) return;
    const std::uint64_t fineSeed = rng.next();
    std::optional<DrawImage> fine;
    if (auto bytes = Kit::noise(fineSeed, 1024)) fine = DrawImage::fromGrey(*bytes);
    if (!fine) return;

    context.save();
    context.setBlendMode(BlendMode::overlay);
    context.setAlpha(0.3);
    context.drawImage(*coarse, kWall);
    context.setAlpha(0.22);
    context.drawImage(*fine, kWall);
    context.restore();
}

void shade(Context& context, Rect clip, std::span<const GradientStop> stops, Point start, Point end) {
    context.save();
    context.clipToRect(clip);
    context.drawLinearGradient(stops, start, end, false, false);
    context.restore();
}

const std::array<GradientStop, 7>& pierStops() {
    static const std::array<GradientStop, 7> stops{{
        {0, tone(0.09)},
        {0.16, tone(0.19)},
        {0.38, tone(0.32)},
        {0.5, tone(0.40)},
        {0.62, tone(0.32)},
        {0.84, tone(0.19)},
        {1, tone(0.09)},
    }};
    return stops;
}

const std::array<GradientStop, 3>& jambStops() {
    static const std::array<GradientStop, 3> stops{{{0, tone(0.04)}, {0.6, tone(0.14)}, {1, tone(0.26)}}};
    return stops;
}

void piers(Context& context) {
    const auto& stops = pierStops();
    for (int g = 0; g < Tracery::kPiers; ++g) {
        const double left = Tracery::pierLeft(g), right = Tracery::pierRight(g);
        shade(context, {left, 260, Tracery::kPierWidth, 1160}, stops, {left, 0}, {right, 0});
    }
}

void jambs(Context& context) {
    const auto& stops = jambStops();
    shade(context, {-300, -300, 390, 1700}, stops, {-60, 0}, {90, 0});
    shade(context, {1510, -300, 390, 1700}, stops, {1660, 0}, {1510, 0});
}

void mouldings(Context& context) {
    struct Pass {
        double width;
        Colour colour;
    };
    const Pass passes[] = {{14, tone(0.34)}, {7, tone(0.46, 0.8)}, {3, tone(0.04)}};
    context.setLineJoin(LineJoin::round);
    for (const Pass& pass : passes) {
        context.setLineWidth(pass.width);
        context.setStrokeColour(pass.colour);
        context.stroke(Tracery::openings());
    }
}

// >>the wall's own pixels
//
// Steps 1 to 7 lie in axis-aligned rectangles, bands and stretched images,
// so under an axis-aligned transform they are painted here, pixel by
// pixel, with the drawing library's own 8-bit arithmetic, and handed to it
// as one image; only the mouldings, curves stroked last, go through it.

// The pixels' arithmetic is the shared one of imaging/pixel_ops.h.
using pixel::level16;
using pixel::level8;
using pixel::over;
using Premultiplied = pixel::Rgba8;

// Every colour of the wall is finite.
Premultiplied premultiplied(Colour c) { return pixel::premultiplied(c.r, c.g, c.b, c.a); }

inline void overlay(std::uint8_t* d, unsigned grey, unsigned k) {
    pixel::blendGrey<pixel::GreyMode::overlay>(d, grey, k);
}

// The overlay of every grey through alpha k on every level of an opaque
// pixel, as a table [grey][level].
std::vector<std::uint8_t> overlayTable(unsigned k) { return pixel::greyBlendTable(pixel::GreyMode::overlay, k); }

// The pixels of the wall: columns [x0, x1) and rows [y0, y1) of the
// bitmap's own space (y up); buffer row 0 is its top row, y1 - 1.
class WallPixels {
public:
    WallPixels(const Affine& t, int x0, int y0, int x1, int y1) : t_(t), x0_(x0), y0_(y0), x1_(x1), y1_(y1) {
        image_.width = x1 - x0;
        image_.height = y1 - y0;
        image_.bytes.resize(image_.stride() * std::size_t(image_.height));
    }

    RgbaImage& image() { return image_; }

    // The own-space extent of a reference rectangle.
    void extent(Rect r, double& left, double& right, double& bottom, double& top) const {
        const double ax = t_.a * r.minX() + t_.tx, bx = t_.a * r.maxX() + t_.tx;
        const double ay = t_.d * r.minY() + t_.ty, by = t_.d * r.maxY() + t_.ty;
        left = std::min(ax, bx);
        right = std::max(ax, bx);
        bottom = std::min(ay, by);
        top = std::max(ay, by);
    }

    static double overlap(double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    }

    // Calls fn(pixel, coverage) for every pixel a reference rectangle
    // touches, with the covered share of the pixel (exact, 0..1].
    template <typename Fn>
    void cover(Rect r, Fn&& fn) {
        double left, right, bottom, top;
        extent(r, left, right, bottom, top);
        const int i0 = std::max(x0_, int(std::floor(left))), i1 = std::min(x1_, int(std::ceil(right)));
        const int j0 = std::max(y0_, int(std::floor(bottom))), j1 = std::min(y1_, int(std::ceil(top)));
        if (i0 >= i1 || j0 >= j1) return;
        thread_local std::vector<double> columns;
        columns.resize(std::size_t(i1 - i0));
        for (int i = i0; i < i1; ++i) columns[std::size_t(i - i0)] = overlap(i, i + 1, left, right);
        for (int j = j0; j < j1; ++j) {
            const double rowShare = overlap(j, j + 1, bottom, top);
            std::uint8_t* d = pixel(i0, j);
            for (int i = i0; i < i1; ++i, d += 4) fn(d, i, rowShare * columns[std::size_t(i - i0)]);
        }
    }

    std::uint8_t* pixel(int i, int j) { return image_.pixel(i - x0_, y1_ - 1 - j); }

    int x0() const { return x0_; }
    int x1() const { return x1_; }
    int y0() const { return y0_; }
    int y1() const { return y1_; }
    const Affine& transform() const { return t_; }

private:
    Affine t_;
    int x0_, y0_, x1_, y1_;
    RgbaImage image_;
};

// A share of a pixel as coverage.
inline unsigned share8(double c) { return pixel::clampedCoverage8(c); }

void fastGround(WallPixels& w) {
    const Premultiplied g = premultiplied(tone(0.17));
    std::uint8_t* d = w.image().bytes.data();
    for (std::size_t k = 0; k < w.image().bytes.size(); k += 4) {
        d[k] = std::uint8_t(g.r);
        d[k + 1] = std::uint8_t(g.g);
        d[k + 2] = std::uint8_t(g.b);
        d[k + 3] = std::uint8_t(g.a);
    }
}

// The mortar joints: the union of the horizontal bands and the short
// vertical joints, 1.2 wide, in black at alpha 0.5, row by row.
void fastMortar(WallPixels& w) {
    const Premultiplied black = premultiplied({0, 0, 0, 0.5});
    constexpr double kHalf = 0.6;
    const int cols = w.x1() - w.x0();
    struct Course {
        double bandBottom, bandTop;                       // the band along its top, in own-space rows
        double spanBottom, spanTop;                       // the joints' span, between the two bands' centres
        double headBottom, headTop, footBottom, footTop;  // the bands' halves inside that span
        std::vector<std::pair<double, double>> joints;    // own-space columns of each joint
    };
    std::vector<Course> courses(kCourses);
    for (int i = 0; i < kCourses; ++i) {
        Course& c = courses[std::size_t(i)];
        const double y = courseTop(i);
        double l, r;
        w.extent({kLeft, y - kHalf, kRight - kLeft, 2 * kHalf}, l, r, c.bandBottom, c.bandTop);
        w.extent({0, y, 1, kCourseHeight}, l, r, c.spanBottom, c.spanTop);
        w.extent({0, y, 1, kHalf}, l, r, c.headBottom, c.headTop);
        w.extent({0, y + kCourseHeight - kHalf, 1, kHalf}, l, r, c.footBottom, c.footTop);
        double x = courseStart(i);
        do {
            double b, t;
            w.extent({x - kHalf, y, 2 * kHalf, kCourseHeight}, l, r, b, t);
            c.joints.push_back({l, r});
            x += kBlockWidth;
        } while (x < kRight);
    }
    std::vector<double> row;
    row.resize(std::size_t(cols));
    for (int j = w.y0(); j < w.y1(); ++j) {
        double band = 0;
        for (const Course& c : courses) band += WallPixels::overlap(j, j + 1, c.bandBottom, c.bandTop);
        std::fill(row.begin(), row.end(), band);
        for (const Course& c : courses) {
            const double along = WallPixels::overlap(j, j + 1, c.spanBottom, c.spanTop) -
                                 WallPixels::overlap(j, j + 1, c.headBottom, c.headTop) -
                                 WallPixels::overlap(j, j + 1, c.footBottom, c.footTop);
            if (along <= 0) continue;
            for (const auto& [l, r] : c.joints) {
                const int i0 = std::max(w.x0(), int(std::floor(l))), i1 = std::min(w.x1(), int(std::ceil(r)));
                for (int i = i0; i < i1; ++i)
                    row[std::size_t(i - w.x0())] += along * WallPixels::overlap(i, i + 1, l, r);
            }
        }
        std::uint8_t* d = w.pixel(w.x0(), j);
        if (band == 0) {
            // Only the joints' few columns.
            for (int i = 0; i < cols; ++i, d += 4)
                if (row[std::size_t(i)] > 0)
                    if (const unsigned m = share8(row[std::size_t(i)])) over(d, black, m);
            continue;
        }
        for (int i = 0; i < cols; ++i, d += 4)
            if (const unsigned m = share8(row[std::size_t(i)])) over(d, black, m);
    }
}

void fastTints(WallPixels& w, const std::vector<double>& tints) {
    std::size_t next = 0;
    for (int i = 0; i < kCourses; ++i) {
        const double y = courseTop(i);
        double x = courseStart(i);
        do {
            const Premultiplied c = premultiplied(tintColour(tints[next++]));
            // Most of a block is the same ground under the same tint: the
            // last result is reused for the same pixel under full cover.
            std::uint8_t lastIn[4] = {0, 0, 0, 0}, lastOut[4] = {0, 0, 0, 0};
            bool known = false;
            w.cover({x, y, kBlockWidth, kCourseHeight}, [&](std::uint8_t* d, int, double share) {
                const unsigned m = share8(share);
                if (!m) return;
                if (m == 255) {
                    if (known && std::memcmp(d, lastIn, 4) == 0) {
                        std::memcpy(d, lastOut, 4);
                        return;
                    }
                    std::memcpy(lastIn, d, 4);
                    over(d, c, m);
                    std::memcpy(lastOut, d, 4);
                    known = true;
                    return;
                }
                over(d, c, m);
            });
            x += kBlockWidth;
        } while (x < kRight);
    }
}

// A grey image stretched over the wall, overlaid at alpha k (8 bits).
// Where one grey image stretched over the wall samples each column and row:
// bilinear, the edge pixels extended, with 7-bit weights.
struct Sampling {
    std::vector<int> xa, xb;
    std::vector<unsigned> dx;

    Sampling(const WallPixels& w, const GreyImage& image) {
        double l, r, b, t;
        w.extent(kWall, l, r, b, t);
        const double su = image.width / (r - l);
        // The first column lies at least reference x.
        const bool flipX = w.transform().a < 0;
        const std::size_t n = std::size_t(w.x1() - w.x0());
        xa.resize(n);
        xb.resize(n);
        dx.resize(n);
        for (int i = w.x0(); i < w.x1(); ++i) {
            const double u = flipX ? (r - (i + 0.5)) * su : ((i + 0.5) - l) * su;
            const std::int64_t fixed = std::int64_t(std::floor((u - 0.5) * 65536.0));
            const int xi = int(fixed >> 16);
            xa[std::size_t(i - w.x0())] = std::clamp(xi, 0, image.width - 1);
            xb[std::size_t(i - w.x0())] = std::clamp(xi + 1, 0, image.width - 1);
            dx[std::size_t(i - w.x0())] = unsigned((fixed >> 9) & 0x7f) << 1;
        }
    }

    // The two image rows and the weight of the second for own-space row j.
    static void row(const WallPixels& w, const GreyImage& image, int j, const std::uint8_t*& top,
                    const std::uint8_t*& bottom, unsigned& dy) {
        double l, r, b, t;
        w.extent(kWall, l, r, b, t);
        const double sv = image.height / (t - b);
        // The first row lies at greatest reference y.
        const double v = w.transform().d < 0 ? ((j + 0.5) - b) * sv : (t - (j + 0.5)) * sv;
        const std::int64_t fixed = std::int64_t(std::floor((v - 0.5) * 65536.0));
        const int yi = int(fixed >> 16);
        dy = unsigned((fixed >> 9) & 0x7f) << 1;
        top = image.bytes.data() + std::size_t(std::clamp(yi, 0, image.height - 1)) * std::size_t(image.width);
        bottom = image.bytes.data() + std::size_t(std::clamp(yi + 1, 0, image.height - 1)) * std::size_t(image.width);
    }
};

// The two grain images overlaid in one pass, the coarse one first.
void fastGrain(WallPixels& w, const GreyImage& coarse, const GreyImage& fine,
               const std::vector<std::uint8_t>& coarseTable, const std::vector<std::uint8_t>& fineTable,
               unsigned coarseAlpha, unsigned fineAlpha) {
    const Sampling sc(w, coarse), sf(w, fine);
    auto sample = [](const Sampling& s, std::size_t i, const std::uint8_t* top, const std::uint8_t* bottom,
                     unsigned dy) {
        const std::size_t a = std::size_t(s.xa[i]), c = std::size_t(s.xb[i]);
        const unsigned ux = s.dx[i];
        return (top[a] * (256 - ux) * (256 - dy) + top[c] * ux * (256 - dy) + bottom[a] * (256 - ux) * dy +
                bottom[c] * ux * dy) >>
               16;
    };
    for (int j = w.y0(); j < w.y1(); ++j) {
        const std::uint8_t *ct, *cb, *ft, *fb;
        unsigned cdy, fdy;
        Sampling::row(w, coarse, j, ct, cb, cdy);
        Sampling::row(w, fine, j, ft, fb, fdy);
        std::uint8_t* d = w.pixel(w.x0(), j);
        for (std::size_t i = 0; i < std::size_t(w.x1() - w.x0()); ++i, d += 4) {
            const unsigned g1 = sample(sc, i, ct, cb, cdy), g2 = sample(sf, i, ft, fb, fdy);
            if (d[3] == 255) {
                const std::uint8_t* first = coarseTable.data() + g1 * 256;
                const std::uint8_t* second = fineTable.data() + g2 * 256;
                d[0] = second[first[d[0]]];
                d[1] = second[first[d[1]]];
                d[2] = second[first[d[2]]];
            } else {
                overlay(d, g1, coarseAlpha);
                overlay(d, g2, fineAlpha);
            }
        }
    }
}

// A horizontal gradient over `clip`, without extension beyond its ends.
void fastShade(WallPixels& w, Rect clip, std::span<const GradientStop> stops, double startX, double endX) {
    const Affine& m = w.transform();
    const double from = m.a * startX + m.tx, to = m.a * endX + m.tx;
    // Only the band between the gradient's ends is painted.
    const Rect band{std::min(startX, endX), clip.y, std::fabs(endX - startX), clip.height};
    const double lo = std::max(clip.minX(), band.minX()), hi = std::min(clip.maxX(), band.maxX());
    if (hi <= lo) return;
    const Rect area{lo, clip.y, hi - lo, clip.height};
    std::vector<std::array<float, 3>> levels(stops.size());
    for (std::size_t k = 0; k < stops.size(); ++k)
        levels[k] = {level16(stops[k].colour.r), level16(stops[k].colour.g), level16(stops[k].colour.b)};
    auto colourAt = [&](int i) {
        const double t = std::clamp(((i + 0.5) - from) / (to - from), 0.0, 1.0);
        std::size_t k = 1;
        while (k + 1 < stops.size() && stops[k].location < t) ++k;
        const double l0 = stops[k - 1].location, l1 = stops[k].location;
        const float f = l1 > l0 ? float((t - l0) / (l1 - l0)) : 0.0f;
        Premultiplied c{0, 0, 0, 255};
        c.r = std::uint8_t(unsigned(levels[k - 1][0] + (levels[k][0] - levels[k - 1][0]) * f + 0.5f));
        c.g = std::uint8_t(unsigned(levels[k - 1][1] + (levels[k][1] - levels[k - 1][1]) * f + 0.5f));
        c.b = std::uint8_t(unsigned(levels[k - 1][2] + (levels[k][2] - levels[k - 1][2]) * f + 0.5f));
        return c;
    };
    // The colour depends on the column alone.
    double l, r, b, t;
    w.extent(area, l, r, b, t);
    const int first = std::max(w.x0(), int(std::floor(l))), last = std::min(w.x1(), int(std::ceil(r)));
    std::vector<Premultiplied> columns;
    for (int i = first; i < last; ++i) columns.push_back(colourAt(i));
    w.cover(area, [&](std::uint8_t* d, int i, double share) {
        if (const unsigned s = share8(share)) over(d, columns[std::size_t(i - first)], s);
    });
}

// Steps 1 to 7 into pixels; false when the transform is not axis-aligned.
// What every strip of the wall shares.
struct WallParts {
    std::vector<double> tints;
    std::optional<GreyImage> coarse, fine;
    std::vector<std::uint8_t> coarseTable, fineTable;
};

constexpr double kCoarseAlpha = 0.3, kFineAlpha = 0.22;

// Steps 1 to 7 for the rows [y0, y1) of the bitmap's own space.
std::optional<WallPixels> fastWall(const Affine& t, int x0, int y0, int x1, int y1, const WallParts& parts,
                                   std::span<const GradientStop> pierStops, std::span<const GradientStop> jambStops) {
    if (t.b != 0 || t.c != 0 || t.a == 0 || t.d == 0 || x1 <= x0 || y1 <= y0) return std::nullopt;
    WallPixels w(t, x0, y0, x1, y1);
    fastGround(w);
    fastMortar(w);
    fastTints(w, parts.tints);
    if (parts.coarse && parts.fine) {
        fastGrain(w, *parts.coarse, *parts.fine, parts.coarseTable, parts.fineTable, level8(kCoarseAlpha),
                  level8(kFineAlpha));
    }
    for (int g = 0; g < Tracery::kPiers; ++g) {
        const double left = Tracery::pierLeft(g), right = Tracery::pierRight(g);
        fastShade(w, {left, 260, Tracery::kPierWidth, 1160}, pierStops, left, right);
    }
    fastShade(w, {-300, -300, 390, 1700}, jambStops, -60, 90);
    fastShade(w, {1510, -300, 390, 1700}, jambStops, 1660, 1510);
    return w;
}

}  // namespace

// >>painting

std::vector<double> blockTints(SplitMix64& rng) {
    std::vector<double> tints;
    tints.reserve(735);
    for (int i = 0; i < kCourses; ++i) {
        double x = courseStart(i);
        do {
            tints.push_back(rng.unit() * 2 - 1);
            x += kBlockWidth;
        } while (x < kRight);
    }
    return tints;
}

namespace {

void paintWall(Context& context, std::uint64_t seed, const Size* pixels) {
    SplitMix64 rng(seed);
    const std::vector<double> tints = blockTints(rng);

    // Under an axis-aligned transform, steps 1 to 7 are painted here and
    // handed over as one image over the pixels the wall covers.
    const Affine t = context.transform();
    if (t.b == 0 && t.c == 0 && t.a != 0 && t.d != 0 && std::isfinite(t.a) && std::isfinite(t.d) &&
        std::isfinite(t.tx) && std::isfinite(t.ty)) {
        const double ax = t.a * kWall.minX() + t.tx, bx = t.a * kWall.maxX() + t.tx;
        const double ay = t.d * kWall.minY() + t.ty, by = t.d * kWall.maxY() + t.ty;
        double x0 = std::floor(std::min(ax, bx)), x1 = std::ceil(std::max(ax, bx));
        double y0 = std::floor(std::min(ay, by)), y1 = std::ceil(std::max(ay, by));
        if (pixels) {
            x0 = std::max(x0, 0.0);
            y0 = std::max(y0, 0.0);
            x1 = std::min(x1, pixels->width);
            y1 = std::min(y1, pixels->height);
        }
        // The wall reaches beyond the view (2200 units wide to the view's
        // 1600, 1700 high to its 1000), so its pixels may span more than the
        // picture itself: up to twice the largest picture is painted here.
        constexpr double kLargest = 2 * kMaxPictureSide;
        if (x1 > x0 && y1 > y0 && x1 - x0 <= kLargest && y1 - y0 <= kLargest && std::fabs(x0) <= kLargest &&
            std::fabs(y0) <= kLargest) {
            WallParts parts;
            parts.tints = tints;
            const std::uint64_t coarseSeed = rng.next();
            parts.coarse = Kit::noise(coarseSeed, 240);
            if (parts.coarse) parts.fine = Kit::noise(rng.next(), 1024);
            if (parts.coarse && parts.fine) {
                parts.coarseTable = overlayTable(level8(kCoarseAlpha));
                parts.fineTable = overlayTable(level8(kFineAlpha));
            }
            // In strips of rows, so that the pixels stay in the cache and no
            // large buffer is made afresh.
            const auto inverse = t.inverted();
            bool painted = bool(inverse);
            constexpr int kStrip = 64;
            for (int top = int(y0); painted && top < int(y1); top += kStrip) {
                const int bottom = std::min(int(y1), top + kStrip);
                auto wall = fastWall(t, int(x0), top, int(x1), bottom, parts, pierStops(), jambStops());
                std::optional<DrawImage> image;
                if (wall) image = DrawImage::fromRgba(wall->image());
                if (!image) {
                    painted = false;
                    break;
                }
                context.save();
                context.concat(*inverse);  // the bitmap's own pixels
                context.setBlendMode(BlendMode::copy);
                context.drawImage(*image, {x0, double(top), x1 - x0, double(bottom - top)});
                context.restore();
            }
            if (painted) {
                // The state the steps leave set.
                context.setFillColour(tintColour(tints.back()));
                context.setStrokeColour({0, 0, 0, 0.5});
                context.setLineWidth(1.2);
                mouldings(context);
                return;
            }
            rng = SplitMix64(seed);
            blockTints(rng);
        }
    }

    context.setFillColour(tone(0.17));
    context.fillRect(kWall);

    context.setStrokeColour({0, 0, 0, 0.5});
    context.setLineWidth(1.2);
    context.stroke(mortarJoints());

    tintBlocks(context, tints);
    grain(context, rng);
    piers(context);
    jambs(context);
    mouldings(context);
}

}  // namespace

void paint(Context& context, std::uint64_t seed) { paintWall(context, seed, nullptr); }

void paint(Context& context, std::uint64_t seed, Size pixels) { paintWall(context, seed, &pixels); }

}  // namespace orielux::Stone
