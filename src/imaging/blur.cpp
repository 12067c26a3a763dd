// SPDX-License-Identifier: MIT
// Sections:
//   >>plan   the box passes that approximate a Gaussian of a given sigma
//   >>lines  the passes over blocks of lines, vectorised
//   >>blur   the public calls

#include "imaging/blur.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#define ORIELUX_INLINE [[gnu::always_inline]] inline

namespace orielux {

namespace {

// >>plan
// The blur is separable: along each row, then along each column. Along a line
// it is a cascade of stages. Extending the line's ends once and running every
// stage over the extended line is a Gaussian of the clamped image; clamping
// again inside each stage would not be. So every stage computes its outputs
// over the margin that the later stages still read, and only the input of
// the first is clamped.
//
// Each pass walks along the rows of its input, a block of rows at a time
// (one pixel of each row of the block makes the lanes of a sample), and
// writes its output transposed: the first pass turns rows into columns, the
// second turns them back. So both passes read and write in long runs.

constexpr int kBoxes = 5;             // stages of the box cascade
constexpr double kDirectBelow = 2.0;  // sigma below which the kernel is sampled directly
constexpr int kMaxTaps = 8;           // reach of the sampled kernel, 4 sigma at most

// A box stage has weight 1 from q - radius to q + radius and weight `edge` at
// q - radius - 1 and q + radius + 1; it reads its input out to radius + 1
// either way. The stages are not normalised: the cascade multiplies the
// image by `gain`, divided out once when a pass stores its result.
struct Box {
    int radius = 0;
    float edge = 0;
};

struct Plan {
    bool sampled = false;
    Box boxes[kBoxes];
    float taps[kMaxTaps + 1] = {};  // sampled kernel: taps[i] at q - i and q + i
    int tapReach = 0;
    float gain = 1;
    float gainAfter[kBoxes] = {};  // the gain of stages 1 to j + 1
    int reach = 0;                 // how far the whole cascade reads beyond a position
};

// Boxes of variance sigma^2 / kBoxes each: the widest plain box 2r + 1 whose
// variance r(r + 1)/3 does not exceed it, and the outer weight that makes up
// the rest exactly.
Box extendedBox(double variance) {
    int r = int(std::floor(0.5 * std::sqrt(12.0 * variance + 1.0) - 0.5));
    while (r > 0 && r * (r + 1) / 3.0 > variance) --r;
    while ((r + 1) * (r + 2) / 3.0 <= variance) ++r;
    const double edge = (2 * r + 1) * (variance - r * (r + 1) / 3.0) / (2.0 * ((r + 1.0) * (r + 1.0) - variance));
    return Box{r, float(edge)};
}

Plan planFor(double sigma) {
    Plan plan;
    if (sigma < kDirectBelow) {
        plan.sampled = true;
        plan.tapReach = std::clamp(int(std::ceil(4.0 * sigma)), 1, kMaxTaps);
        double weights[kMaxTaps + 1];
        double sum = 0;
        for (int i = 0; i <= plan.tapReach; ++i) {
            weights[i] = std::exp(-0.5 * i * i / (sigma * sigma));
            sum += i == 0 ? weights[0] : 2 * weights[i];
        }
        for (int i = 0; i <= plan.tapReach; ++i) plan.taps[i] = float(weights[i] / sum);
        plan.reach = plan.tapReach;
        return plan;
    }
    double gain = 1;
    for (int j = 0; j < kBoxes; ++j) {
        plan.boxes[j] = extendedBox(sigma * sigma / kBoxes);
        gain *= 2 * plan.boxes[j].radius + 1 + 2 * double(plan.boxes[j].edge);
        plan.gainAfter[j] = float(gain);
        plan.reach += plan.boxes[j].radius + 1;
    }
    plan.gain = float(gain);
    return plan;
}

// The number of lane vectors a pass needs for a line of n samples.
std::size_t workLength(const Plan& plan, int n) {
    const std::size_t line = std::size_t(n) + 3 * std::size_t(plan.reach) + 2;
    return plan.sampled ? line : kBoxes * line;
}

// >>lines
// A pass works on kLanes values at once: one pixel of each of kLanes /
// channels rows. The widest instruction set takes 16, the others 8, so that
// the running sums stay in registers. T is the stored sample type: bytes of
// the image, or 16-bit values of the image between the passes.

template <int kLanes>
struct V {
    typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));
    typedef int Ints __attribute__((vector_size(kLanes * sizeof(int))));
    typedef std::uint8_t Bytes __attribute__((vector_size(kLanes * sizeof(int))));
    typedef std::uint8_t Narrow __attribute__((vector_size(kLanes)));
    typedef std::uint16_t Words __attribute__((vector_size(kLanes * sizeof(std::uint16_t))));
};

// The low byte, or the low two bytes, of every whole number, side by side.
template <int kLanes, std::size_t... I>
ORIELUX_INLINE void lowBytes(const typename V<kLanes>::Bytes& b, typename V<kLanes>::Narrow& out,
                             std::index_sequence<I...>) {
    out = __builtin_shufflevector(b, b, int(4 * I)...);
}
template <int kLanes, std::size_t... I>
ORIELUX_INLINE void lowWords(const typename V<kLanes>::Bytes& b, typename V<kLanes>::Words& out,
                             std::index_sequence<I...>) {
    using Words = typename V<kLanes>::Words;
    const typename V<kLanes>::Narrow lo = __builtin_shufflevector(b, b, int(4 * I)...);
    const typename V<kLanes>::Narrow hi = __builtin_shufflevector(b, b, int(4 * I + 1)...);
    out = __builtin_convertvector(lo, Words) | (__builtin_convertvector(hi, Words) << 8);
}

// Every pixel's alpha in all four of its lanes.
template <int kLanes, std::size_t... I>
ORIELUX_INLINE void spreadAlpha(const typename V<kLanes>::Ints& n, typename V<kLanes>::Ints& out,
                                std::index_sequence<I...>) {
    out = __builtin_shufflevector(n, n, int(I | 3)...);
}

// Line 0 of a block: sample p at line[p] for p from -before to n + after,
// the samples beyond the ends repeating the end samples.
template <int kLanes, int kChannels, class T>
ORIELUX_INLINE void fillInput(const T* const* rows, int n, int before, int after, typename V<kLanes>::Lanes* line) {
    constexpr int kRows = kLanes / kChannels;
    for (int p = 0; p < n; ++p) {
        float* lanes = reinterpret_cast<float*>(line + p);
        for (int i = 0; i < kRows; ++i) {
            const T* pixel = rows[i] + std::size_t(p) * kChannels;
            for (int c = 0; c < kChannels; ++c) lanes[i * kChannels + c] = float(pixel[c]);
        }
    }
    for (int p = -before; p < 0; ++p) line[p] = line[0];
    for (int p = n; p < n + after; ++p) line[p] = line[n - 1];
}

// Writes the `rows` pixels of a sample to column q of the transposed output,
// where they lie side by side: scaled, rounded to the nearest and clamped to
// the type's range.
template <int kLanes, int kChannels, class T>
ORIELUX_INLINE void scatter(T* out, std::size_t outStride, int q, int y0, int rows, const typename V<kLanes>::Lanes& v,
                            float scale) {
    using Ints = typename V<kLanes>::Ints;
    constexpr int kTop = sizeof(T) == 1 ? 255 : 65535;
    Ints n = __builtin_convertvector(v * scale + 0.5f, Ints);
    n = n < 0 ? 0 : n;
    n = n > kTop ? kTop : n;
    if constexpr (kChannels == 4 && sizeof(T) == 1) {
        // Premultiplied colour never exceeds its alpha; rounding each channel
        // on its own could otherwise let it, by a level.
        Ints alpha;
        spreadAlpha<kLanes>(n, alpha, std::make_index_sequence<kLanes>());
        n = n > alpha ? alpha : n;
    }
    typename V<kLanes>::Bytes bytes;
    std::memcpy(&bytes, &n, sizeof bytes);
    T* column = out + std::size_t(q) * outStride + std::size_t(y0) * kChannels;
    const std::size_t size = sizeof(T) * std::size_t(rows) * kChannels;
    if constexpr (sizeof(T) == 1) {
        typename V<kLanes>::Narrow b;
        lowBytes<kLanes>(bytes, b, std::make_index_sequence<kLanes>());
        if (size == sizeof b) {
            std::memcpy(column, &b, sizeof b);
        } else {
            std::memcpy(column, &b, size);
        }
    } else {
        typename V<kLanes>::Words w;
        lowWords<kLanes>(bytes, w, std::make_index_sequence<kLanes>());
        if (size == sizeof w) {
            std::memcpy(column, &w, sizeof w);
        } else {
            std::memcpy(column, &w, size);
        }
    }
}

// The box cascade's stages, by the positions they read at step 0. A stage
// reads in[q - radius - 1] (`lose`), in[q + radius] and in[q + radius + 1]
// (`high`), the newest sample its predecessor has made; it writes out[q]
// where its successor reads its own `high`.
template <int kLanes>
struct Cascade {
    typename V<kLanes>::Lanes* high[kBoxes + 1];
    const typename V<kLanes>::Lanes* lose[kBoxes];
    float edge[kBoxes];
};

// Steps from..to of a block: runs every stage once per step and, when
// kEmit, hands the last stage's output for position p - reach to the output
// (all kLanes / kChannels rows of it when kFull).
template <int kLanes, int kChannels, bool kEmit, bool kFull, class Out>
ORIELUX_INLINE void runSteps(const Cascade<kLanes>& c, typename V<kLanes>::Lanes* sums, int from, int to, int reach,
                             Out* out, std::size_t outStride, int y0, int count, float outScale) {
    using Lanes = typename V<kLanes>::Lanes;
    Lanes sum[kBoxes];
    for (int j = 0; j < kBoxes; ++j) sum[j] = sums[j];
    for (int p = from; p < to; ++p) {
        Lanes v;
        for (int j = 0; j < kBoxes; ++j) {
            const Lanes lose = c.lose[j][p];
            sum[j] += c.high[j][p - 1] - lose;
            v = sum[j] + c.edge[j] * (lose + c.high[j][p]);
            if (j + 1 < kBoxes) c.high[j + 1][p] = v;
        }
        if constexpr (kEmit) {
            scatter<kLanes, kChannels>(out, outStride, p - reach, y0, kFull ? kLanes / kChannels : count, v, outScale);
        }
    }
    for (int j = 0; j < kBoxes; ++j) sums[j] = sum[j];
}

// One block of rows along its whole line of n samples. The work lines hold
// each stage's outputs by position, position 0 at `origin`; the margin before
// it is filled as if the first sample went on forever to the left, which it
// does, and the stages then run together from the first sample on, each
// reading only what its predecessor has just made or made before.
template <int kLanes, int kChannels, class In, class Out>
ORIELUX_INLINE void blurBlock(const Plan& plan, const In* const* rows, int n, Out* out, std::size_t outStride, int y0,
                              int count, float outScale, typename V<kLanes>::Lanes* work) {
    using Lanes = typename V<kLanes>::Lanes;
    const int reach = plan.reach;
    const std::ptrdiff_t origin = 2 * std::ptrdiff_t(reach) + 2;
    const std::ptrdiff_t length = origin + n + reach;

    if (plan.sampled) {
        Lanes* in = work + origin;
        const int t = plan.tapReach;
        fillInput<kLanes, kChannels>(rows, n, t, t, in);
        for (int q = 0; q < n; ++q) {
            Lanes v = plan.taps[0] * in[q];
            for (int i = 1; i <= t; ++i) v += plan.taps[i] * (in[q - i] + in[q + i]);
            scatter<kLanes, kChannels>(out, outStride, q, y0, count, v, outScale);
        }
        return;
    }

    // Stage j reads line j (line 0: the input) and writes line j + 1; it
    // makes its output q when its predecessor has made q + radius + 1, that
    // is, at step q + lag[j + 1].
    Lanes* line[kBoxes];
    for (int j = 0; j < kBoxes; ++j) line[j] = work + std::ptrdiff_t(j) * length + origin;
    int lag[kBoxes + 1] = {0};
    for (int j = 1; j <= kBoxes; ++j) lag[j] = lag[j - 1] + plan.boxes[j - 1].radius + 1;

    fillInput<kLanes, kChannels>(rows, n, lag[1] + plan.boxes[0].radius + 2, reach, line[0]);
    const Lanes first = line[0][0];
    Lanes sums[kBoxes];
    for (int j = 0; j < kBoxes; ++j) {
        const Lanes level = j == 0 ? first : first * plan.gainAfter[j - 1];
        if (j > 0) {
            for (int p = -lag[j + 1] - plan.boxes[j].radius - 2; p < -lag[j]; ++p) line[j][p] = level;
        }
        sums[j] = level * float(2 * plan.boxes[j].radius + 1);
    }
    Cascade<kLanes> c;
    for (int j = 0; j < kBoxes; ++j) {
        c.high[j] = line[j] - lag[j];
        c.lose[j] = line[j] - lag[j + 1] - plan.boxes[j].radius - 1;
        c.edge[j] = plan.boxes[j].edge;
    }

    runSteps<kLanes, kChannels, false, false>(c, sums, 0, reach, reach, out, outStride, y0, count, outScale);
    if (count == kLanes / kChannels) {
        runSteps<kLanes, kChannels, true, true>(c, sums, reach, n + reach, reach, out, outStride, y0, count, outScale);
    } else {
        runSteps<kLanes, kChannels, true, false>(c, sums, reach, n + reach, reach, out, outStride, y0, count, outScale);
    }
}

// Blurs every row of `in` (height rows of width pixels) and writes the rows
// as columns of `out` (width rows of height pixels).
template <int kLanes, int kChannels, class In, class Out>
ORIELUX_INLINE void blurRowsIntoColumns(const Plan& plan, const In* in, int width, int height, Out* out, float outScale,
                                        void* work) {
    constexpr int kPerBlock = kLanes / kChannels;
    const std::size_t inStride = std::size_t(width) * kChannels;
    const std::size_t outStride = std::size_t(height) * kChannels;
    const In* rows[kPerBlock];
    for (int y0 = 0; y0 < height; y0 += kPerBlock) {
        const int count = std::min(kPerBlock, height - y0);
        for (int i = 0; i < kPerBlock; ++i) rows[i] = in + std::size_t(std::min(y0 + i, height - 1)) * inStride;
        blurBlock<kLanes, kChannels>(plan, rows, width, out, outStride, y0, count, outScale,
                                     static_cast<typename V<kLanes>::Lanes*>(work));
    }
}

constexpr int kMostLanes = 16;          // the widest version's lanes
constexpr std::size_t kWorkAlign = 64;  // and their alignment in bytes

// Both passes. `between` holds the transposed image; `work` holds
// workLength(plan, max(width, height)) vectors of kMostLanes floats.
template <int kLanes>
ORIELUX_INLINE void blurPasses(const Plan& plan, const std::uint8_t* source, std::uint8_t* destination, int width,
                               int height, int channels, std::uint16_t* between, void* work) {
    static_assert(kLanes <= kMostLanes);
    const float firstScale = 256.0f / plan.gain;
    const float secondScale = 1.0f / (256.0f * plan.gain);
    if (channels == 4) {
        blurRowsIntoColumns<kLanes, 4>(plan, source, width, height, between, firstScale, work);
        blurRowsIntoColumns<kLanes, 4>(plan, between, height, width, destination, secondScale, work);
    } else {
        blurRowsIntoColumns<kLanes, 1>(plan, source, width, height, between, firstScale, work);
        blurRowsIntoColumns<kLanes, 1>(plan, between, height, width, destination, secondScale, work);
    }
}

// One version per instruction set, chosen when the program starts. Every
// version computes the same values, lane by lane, in the same order.
// Not under ThreadSanitizer: the choice is made by a resolver that runs
// before the sanitizer's runtime is set up, and crashes there. Not with
// clang, which knows no x86-64-v3 or v4 targets for multiversioning.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target("arch=x86-64-v4"))) void blurVectors(const Plan& plan, const std::uint8_t* source,
                                                           std::uint8_t* destination, int width, int height,
                                                           int channels, std::uint16_t* between, void* work) {
    blurPasses<16>(plan, source, destination, width, height, channels, between, work);
}

__attribute__((target("arch=x86-64-v3"))) void blurVectors(const Plan& plan, const std::uint8_t* source,
                                                           std::uint8_t* destination, int width, int height,
                                                           int channels, std::uint16_t* between, void* work) {
    blurPasses<8>(plan, source, destination, width, height, channels, between, work);
}

__attribute__((target("default")))
#endif
void blurVectors(const Plan& plan, const std::uint8_t* source, std::uint8_t* destination, int width, int height,
                 int channels, std::uint16_t* between, void* work) {
    blurPasses<8>(plan, source, destination, width, height, channels, between, work);
}

// A sigma this wide has spread each edge over the whole image already; the
// limit bounds the margins, and with them time and memory.
double usableSigma(double sigmaPx, int width, int height) {
    return std::min(sigmaPx, 4.0 * std::max(width, height) + 16.0);
}

}  // namespace

// >>blur

void GaussianBlur::blurBytes(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int channels,
                             double sigmaPx) {
    const Plan plan = planFor(usableSigma(sigmaPx, width, height));
    between_.resize(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    const std::size_t work = std::max(workLength(plan, width), workLength(plan, height)) * kMostLanes;
    const std::size_t slack = kWorkAlign / sizeof(float);
    if (lanes_.size() < work + slack) lanes_.resize(work + slack);
    void* start = lanes_.data();
    std::size_t space = lanes_.size() * sizeof(float);
    void* lines = std::align(kWorkAlign, work * sizeof(float), start, space);
    blurVectors(plan, source, destination, width, height, channels, between_.data(), lines);
}

void GaussianBlur::apply(const RgbaImage& source, RgbaImage& destination, double sigmaPx) {
    if (!(sigmaPx > 0) || source.width <= 0 || source.height <= 0) {
        if (&destination != &source) destination = source;
        return;
    }
    if (&destination != &source) {
        destination.width = source.width;
        destination.height = source.height;
        destination.bytes.resize(source.bytes.size());
    }
    blurBytes(source.bytes.data(), destination.bytes.data(), source.width, source.height, 4, sigmaPx);
}

void GaussianBlur::apply(const GreyImage& source, GreyImage& destination, double sigmaPx) {
    if (!(sigmaPx > 0) || source.width <= 0 || source.height <= 0) {
        if (&destination != &source) destination = source;
        return;
    }
    if (&destination != &source) {
        destination.width = source.width;
        destination.height = source.height;
        destination.bytes.resize(source.bytes.size());
    }
    blurBytes(source.bytes.data(), destination.bytes.data(), source.width, source.height, 1, sigmaPx);
}

void GaussianBlur::release() {
    between_ = {};
    lanes_ = {};
}

void gaussianBlur(RgbaImage& image, double sigmaPx) {
    GaussianBlur blur;
    blur.apply(image, sigmaPx);
}

void gaussianBlur(GreyImage& image, double sigmaPx) {
    GaussianBlur blur;
    blur.apply(image, sigmaPx);
}

}  // namespace orielux
