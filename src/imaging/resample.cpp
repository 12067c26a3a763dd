// SPDX-License-Identifier: MIT
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Resampling is built for three instruction sets; the best the machine has
// is chosen when the program starts. Each computes the same bytes.
// Not under ThreadSanitizer: the choice is made by a resolver that runs
// before the sanitizer's runtime is set up, and crashes there. Not with
// clang, which knows no x86-64-v3 or v4 targets for multiversioning.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define ORIELUX_RESAMPLE_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define ORIELUX_RESAMPLE_CLONES
#endif

namespace orielux {

namespace {

// >>plan
// Along one direction, result index X covers source units from X * from / to
// to (X + 1) * from / to. Measured in 1/to of a source pixel, these ends are
// whole numbers, so the overlaps with source pixels, and the weights
// overlap / from, come out exactly; they add up to 1.
struct Taps {
    std::vector<int> first;  // per result index: its first source index
    std::vector<int> count;  // how many source indices it reads
    std::vector<int> start;  // where its weights begin in `weights`
    std::vector<float> weights;
};

Taps tapsFor(int from, int to) {
    Taps taps;
    taps.first.resize(std::size_t(to));
    taps.count.resize(std::size_t(to));
    taps.start.resize(std::size_t(to));
    for (int x = 0; x < to; ++x) {
        const std::int64_t lo = std::int64_t(x) * from, hi = std::int64_t(x + 1) * from;  // in 1/to pixels
        const int i0 = int(lo / to);
        const int i1 = std::min(from - 1, int((hi - 1) / to));
        taps.first[std::size_t(x)] = i0;
        taps.count[std::size_t(x)] = i1 - i0 + 1;
        taps.start[std::size_t(x)] = int(taps.weights.size());
        for (int i = i0; i <= i1; ++i) {
            const std::int64_t overlap = std::min(hi, std::int64_t(i + 1) * to) - std::max(lo, std::int64_t(i) * to);
            taps.weights.push_back(float(double(overlap) / from));
        }
    }
    return taps;
}

// Exact division with rounding to the nearest (halves up) of block sums by
// the block's pixel count n: by a shift for powers of two, otherwise as
// (sum + n/2) * (1/n) in doubles, nudged up by 1e-7 and truncated. The sums
// stay below 2^24, so the product is within 4e-9 of the exact quotient,
// whose fraction is 0 or at least 1/n > 1e-5 from the next whole number.
struct Divider {
    std::uint32_t half = 0;
    int shift = -1;
    double inverse = 0;

    explicit Divider(std::uint32_t n) : half(n / 2), inverse(1.0 / n) {
        if ((n & (n - 1)) == 0) {
            shift = 0;
            while ((1u << shift) < n) ++shift;
        }
    }
};

constexpr double kNudge = 1e-7;

typedef std::uint32_t Quad __attribute__((vector_size(16)));
typedef double QuadDoubles __attribute__((vector_size(32)));
typedef std::uint8_t QuadBytes __attribute__((vector_size(4)));
typedef float QuadFloats __attribute__((vector_size(16)));

constexpr std::uint32_t kMostInBlock = 65535;

// Whole-number ratios: every result pixel is the rounded mean of a kx by ky
// block. The ky rows of a block are added column by column first (a plain
// run over the bytes), then kx neighbours of that sum. KX, when not 0, is kx
// known in advance (the common halving).
template <int C, int KX, class Sum>
[[gnu::always_inline]] inline void blockMeans(const std::uint8_t* source, int width, std::uint8_t* out, int outWidth,
                                              int outHeight, int kx, int ky, std::vector<Sum>& columns) {
    if constexpr (KX != 0) kx = KX;
    const std::size_t rowBytes = std::size_t(width) * C;
    const std::size_t outBytes = std::size_t(outWidth) * C;
    const Divider divide(std::uint32_t(kx * ky));
    columns.resize(rowBytes);
    for (int y = 0; y < outHeight; ++y) {
        Sum* __restrict column = columns.data();
        const std::uint8_t* __restrict row = source + std::size_t(y) * std::size_t(ky) * rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) column[i] = row[i];
        for (int k = 1; k < ky; ++k) {
            row += rowBytes;
            for (std::size_t i = 0; i < rowBytes; ++i) column[i] = Sum(column[i] + row[i]);
        }
        std::uint8_t* __restrict line = out + std::size_t(y) * outBytes;
        if constexpr (C == 4) {
            // A pixel's four channels at once.
            auto means = [&](auto quotient) {
                for (int x = 0; x < outWidth; ++x) {
                    Quad sum = Quad{} + divide.half;
                    const Sum* from = column + std::size_t(x) * std::size_t(kx) * 4;
                    for (int i = 0; i < kx; ++i) {
                        typedef Sum Sums __attribute__((vector_size(4 * sizeof(Sum))));
                        Sums v;
                        std::memcpy(&v, from + 4 * i, sizeof v);
                        sum += __builtin_convertvector(v, Quad);
                    }
                    const QuadBytes mean = __builtin_convertvector(quotient(sum), QuadBytes);
                    std::memcpy(line + 4 * std::size_t(x), &mean, sizeof mean);
                }
            };
            if (divide.shift >= 0) {
                const int shift = divide.shift;
                means([shift](const Quad& sum) { return sum >> shift; });
            } else {
                const double inverse = divide.inverse;
                means([inverse](const Quad& sum) {
                    return __builtin_convertvector(__builtin_convertvector(sum, QuadDoubles) * inverse + kNudge, Quad);
                });
            }
        } else {
            for (std::size_t x = 0; x < outBytes; ++x) {
                std::uint32_t sum = divide.half;
                for (int i = 0; i < kx; ++i) sum += column[x * std::size_t(kx) + std::size_t(i)];
                line[x] = std::uint8_t(divide.shift >= 0 ? sum >> divide.shift
                                                         : std::uint32_t(double(sum) * divide.inverse + kNudge));
            }
        }
    }
}

// Halving RGBA, the blaze's case: each result pixel the rounded mean of a
// 2 x 2 block, the same as blockMeans, four result pixels at a time.
typedef std::uint8_t EightPixels __attribute__((vector_size(32)));
typedef std::uint16_t EightPixelSums __attribute__((vector_size(64)));
typedef std::uint16_t FourPixelSums __attribute__((vector_size(32)));
typedef std::uint8_t FourPixels __attribute__((vector_size(16)));

[[gnu::always_inline]] inline void halveRgba(const std::uint8_t* source, int width, std::uint8_t* out, int outWidth,
                                             int outHeight) {
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t outBytes = std::size_t(outWidth) * 4;
    const std::size_t runs = outBytes / 16;
    for (int y = 0; y < outHeight; ++y) {
        const std::uint8_t* top = source + std::size_t(2 * y) * rowBytes;
        const std::uint8_t* bottom = top + rowBytes;
        std::uint8_t* line = out + std::size_t(y) * outBytes;
        for (std::size_t i = 0; i < runs; ++i) {
            EightPixels a, b;
            std::memcpy(&a, top + 32 * i, sizeof a);
            std::memcpy(&b, bottom + 32 * i, sizeof b);
            const EightPixelSums sum =
                __builtin_convertvector(a, EightPixelSums) + __builtin_convertvector(b, EightPixelSums);
            const FourPixelSums left =
                __builtin_shufflevector(sum, sum, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
            const FourPixelSums right =
                __builtin_shufflevector(sum, sum, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
            const FourPixels mean = __builtin_convertvector((left + right + 2) >> 2, FourPixels);
            std::memcpy(line + 16 * i, &mean, sizeof mean);
        }
        for (std::size_t j = runs * 16; j < outBytes; ++j) {
            const std::size_t k = j / 4 * 8 + j % 4;
            line[j] = std::uint8_t((top[k] + top[k + 4] + bottom[k] + bottom[k + 4] + 2) >> 2);
        }
    }
}

// Any ratio: weights along the columns, then along the rows, in floats.
template <int C>
[[gnu::always_inline]] inline void weightedMeans(const std::uint8_t* source, int width, int height, std::uint8_t* out,
                                                 int outWidth, int outHeight) {
    const Taps across = tapsFor(width, outWidth);
    const Taps down = tapsFor(height, outHeight);
    const std::size_t rowBytes = std::size_t(width) * C;
    std::vector<float> column(rowBytes);
    for (int y = 0; y < outHeight; ++y) {
        std::fill(column.begin(), column.end(), 0.0f);
        for (int k = 0; k < down.count[std::size_t(y)]; ++k) {
            const float w = down.weights[std::size_t(down.start[std::size_t(y)] + k)];
            const std::uint8_t* __restrict row = source + std::size_t(down.first[std::size_t(y)] + k) * rowBytes;
            float* __restrict acc = column.data();
            for (std::size_t i = 0; i < rowBytes; ++i) acc[i] += w * float(row[i]);
        }
        std::uint8_t* line = out + std::size_t(y) * std::size_t(outWidth) * C;
        for (int x = 0; x < outWidth; ++x) {
            const float* w = across.weights.data() + across.start[std::size_t(x)];
            const float* from = column.data() + std::size_t(across.first[std::size_t(x)]) * C;
            const int count = across.count[std::size_t(x)];
            if constexpr (C == 4) {
                // A pixel's four channels at once.
                QuadFloats v = {};
                for (int j = 0; j < count; ++j) {
                    QuadFloats p;
                    std::memcpy(&p, from + 4 * j, sizeof p);
                    v += w[j] * p;
                }
                v += 0.5f;
                v = v < 0.0f ? 0.0f : v;
                v = v > 255.0f ? 255.0f : v;
                Quad level = __builtin_convertvector(v, Quad);
                // A weighted mean of premultiplied pixels is premultiplied; keep
                // rounding from lifting a colour above its alpha.
                const Quad alpha = __builtin_shufflevector(level, level, 3, 3, 3, 3);
                level = level > alpha ? alpha : level;
                const QuadBytes bytes = __builtin_convertvector(level, QuadBytes);
                std::memcpy(line + 4 * std::size_t(x), &bytes, sizeof bytes);
            } else {
                float v = 0;
                for (int j = 0; j < count; ++j) v += w[j] * from[j];
                line[x] = std::uint8_t(std::clamp(int(v + 0.5f), 0, 255));
            }
        }
    }
}

template <int C>
[[gnu::always_inline]] inline void resampleBytes(const std::uint8_t* source, int width, int height, std::uint8_t* out,
                                                 int outWidth, int outHeight) {
    if (outWidth == width && outHeight == height) {
        std::memcpy(out, source, std::size_t(width) * std::size_t(height) * C);
        return;
    }
    const int kx = width / outWidth, ky = height / outHeight;
    const bool whole =
        width % outWidth == 0 && height % outHeight == 0 && std::uint64_t(kx) * std::uint64_t(ky) <= kMostInBlock;
    if (!whole) {
        weightedMeans<C>(source, width, height, out, outWidth, outHeight);
    } else if (ky <= 257) {
        // 257 rows of bytes still add up within 16 bits.
        std::vector<std::uint16_t> columns;
        if (C == 4 && kx == 2 && ky == 2) {
            halveRgba(source, width, out, outWidth, outHeight);
        } else if (kx == 2) {
            blockMeans<C, 2>(source, width, out, outWidth, outHeight, kx, ky, columns);
        } else {
            blockMeans<C, 0>(source, width, out, outWidth, outHeight, kx, ky, columns);
        }
    } else {
        std::vector<std::uint32_t> columns;
        blockMeans<C, 0>(source, width, out, outWidth, outHeight, kx, ky, columns);
    }
}

ORIELUX_RESAMPLE_CLONES
void resampleRgba(const std::uint8_t* source, int width, int height, std::uint8_t* out, int outWidth, int outHeight) {
    resampleBytes<4>(source, width, height, out, outWidth, outHeight);
}

ORIELUX_RESAMPLE_CLONES
void resampleGrey(const std::uint8_t* source, int width, int height, std::uint8_t* out, int outWidth, int outHeight) {
    resampleBytes<1>(source, width, height, out, outWidth, outHeight);
}

template <class Image, int C>
Image resampled(const Image& image, int width, int height) {
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0) return Image{};
    Image out{width, height, decltype(Image::bytes)(std::size_t(width) * std::size_t(height) * C)};
    if constexpr (C == 4) {
        resampleRgba(image.bytes.data(), image.width, image.height, out.bytes.data(), width, height);
    } else {
        resampleGrey(image.bytes.data(), image.width, image.height, out.bytes.data(), width, height);
    }
    return out;
}

template <class Image, int C>
Image cropped(const Image& image, int x, int y, int width, int height) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = int(std::min<long long>(image.width, std::max<long long>(x0, (long long)x + width)));
    const int y1 = int(std::min<long long>(image.height, std::max<long long>(y0, (long long)y + height)));
    if (x1 <= x0 || y1 <= y0) return Image{};
    Image out{x1 - x0, y1 - y0, decltype(Image::bytes)(std::size_t(x1 - x0) * std::size_t(y1 - y0) * C)};
    const std::size_t rowBytes = std::size_t(out.width) * C;
    for (int row = y0; row < y1; ++row)
        std::memcpy(out.bytes.data() + std::size_t(row - y0) * rowBytes,
                    image.bytes.data() + (std::size_t(row) * std::size_t(image.width) + std::size_t(x0)) * C, rowBytes);
    return out;
}

}  // namespace

int scaledLength(int length, double factor) {
    if (!(factor > 0) || length <= 0) return 0;
    const double scaled = std::round(double(length) * factor);
    return scaled >= 1 ? int(std::min(scaled, 2147483647.0)) : 1;
}

RgbaImage downscale(const RgbaImage& image, double factor) {
    return resample(image, scaledLength(image.width, factor), scaledLength(image.height, factor));
}

GreyImage downscale(const GreyImage& image, double factor) {
    return resample(image, scaledLength(image.width, factor), scaledLength(image.height, factor));
}

RgbaImage resample(const RgbaImage& image, int width, int height) {
    return resampled<RgbaImage, 4>(image, width, height);
}

GreyImage resample(const GreyImage& image, int width, int height) {
    return resampled<GreyImage, 1>(image, width, height);
}

RgbaImage crop(const RgbaImage& image, int x, int y, int width, int height) {
    return cropped<RgbaImage, 4>(image, x, y, width, height);
}

GreyImage crop(const GreyImage& image, int x, int y, int width, int height) {
    return cropped<GreyImage, 1>(image, x, y, width, height);
}

}  // namespace orielux
