// SPDX-License-Identifier: MIT
#pragma once
// The 8-bit pixel arithmetic of our own pixel loops (the fast glass painter
// and the stone wall), computed as the drawing library's pixel loops compute
// it, so that a picture painted by either comes out as the library would
// paint it, to the level.
//
// Pixels are premultiplied RGBA, one byte each, in that order. Every
// function here is exact integer arithmetic with the rounding it states;
// tests/imaging/test_pixel_ops.cpp holds each against a plain
// double-precision reference over all (or the edge) byte inputs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orielux::pixel {

// a * b / 255 for a, b in 0..255, rounded to nearest (no ties occur).
constexpr unsigned mulUn8(unsigned a, unsigned b) {
    const unsigned t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// x / 255 for x in 0..255 * 255, rounded to nearest (no ties occur).
constexpr unsigned divOneUn8(unsigned x) { return (x + 0x80 + ((x + 0x80) >> 8)) >> 8; }

// A colour component in 0..1 (clamped) as it reaches the pixels: a 16-bit
// value rounded to nearest, then its high byte (truncated), 0..255.
inline unsigned level8(double v) { return unsigned(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8; }
// The same 16-bit value on the 0..255 scale, unrounded (for gradients,
// which round after interpolating).
inline float level16(double v) { return float(unsigned(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5)) / 257.0f; }

// Coverage in 0..1 as a byte, rounded to nearest. Two variants, because
// their callers' pictures depend on the exact conversion:
// - coverage8: a float already in 0..1 (the fast painter's products of
//   8-bit coverage and an image's soft rim), in float arithmetic;
// - clampedCoverage8: a double of any value (the stone's shares of a pixel,
//   which may stray past 0 or 1 by rounding), clamped, in double arithmetic.
// They can differ by one where c * 255 lies within float rounding of a half.
inline unsigned coverage8(float c) { return unsigned(c * 255.0f + 0.5f); }
inline unsigned clampedCoverage8(double c) { return unsigned(std::clamp(c, 0.0, 1.0) * 255.0 + 0.5); }

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

// A straight colour (components and alpha in 0..1, clamped; a non-finite
// component or alpha counts as 0) premultiplied: each component times
// alpha, then level8.
inline Rgba8 premultiplied(double r, double g, double b, double alpha) {
    const double a = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
    auto component = [a](double v) {
        return std::uint8_t(level8(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * a));
    };
    return {component(r), component(g), component(b), std::uint8_t(level8(a))};
}

// Source-over of the premultiplied colour s through coverage m (0..255) on
// the pixel d: s m / 255 + d (255 - sa) / 255 with sa = s.a m / 255, every
// product rounded by mulUn8, each sum capped at 255 (reached only by
// colours that are not premultiplied). An opaque colour under full cover
// replaces the pixel, which is what the formula gives.
inline void over(std::uint8_t* d, Rgba8 s, unsigned m) {
    if (m == 255 && s.a == 255) {
        d[0] = s.r;
        d[1] = s.g;
        d[2] = s.b;
        d[3] = 255;
        return;
    }
    const unsigned sa = mulUn8(s.a, m), ia = 255 - sa;
    d[0] = std::uint8_t(std::min(255u, mulUn8(s.r, m) + mulUn8(d[0], ia)));
    d[1] = std::uint8_t(std::min(255u, mulUn8(s.g, m) + mulUn8(d[1], ia)));
    d[2] = std::uint8_t(std::min(255u, mulUn8(s.b, m) + mulUn8(d[2], ia)));
    d[3] = std::uint8_t(std::min(255u, sa + mulUn8(d[3], ia)));
}

// over() along a row of n pixels with coverage m[i], except where rank[i]
// exceeds `rank` (rank null: nowhere), which is left as it is: the same
// bytes as calling over() pixel by pixel, four pixels at a time where
// SSE2 is at hand. A hidden pixel or one of no coverage is over() under no
// cover, which changes nothing.
inline void overRow(std::uint8_t* d, const std::uint8_t* m, int n, Rgba8 s, const std::uint16_t* rank,
                    unsigned rankLimit) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(0x80), full = _mm_set1_epi16(255);
    const __m128i colour = _mm_setr_epi16(s.r, s.g, s.b, s.a, s.r, s.g, s.b, s.a);
    const __m128i flip = _mm_set1_epi16(std::int16_t(0x8000));
    const __m128i limit = _mm_xor_si128(_mm_set1_epi16(std::int16_t(std::min(rankLimit, 65535u))), flip);
    // a * b / 255 rounded, lane by lane: a * b + 0x80 fits 16 bits.
    const auto mul = [round](__m128i a, __m128i b) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), round);
        return _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(t, 8), t), 8);
    };
    // Two pixels in 16-bit lanes under their coverage, one per four lanes.
    const auto blend = [&](__m128i pixels, __m128i cover) {
        const __m128i sm = mul(colour, cover);
        const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sm, 0xFF), 0xFF);
        return _mm_add_epi16(sm, mul(pixels, _mm_sub_epi16(full, sa)));
    };
    for (; i + 4 <= n; i += 4) {
        std::int32_t packed;
        std::memcpy(&packed, m + i, 4);
        if (packed == 0) continue;
        __m128i cover = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
        if (rank) {
            const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rank + i));
            cover = _mm_andnot_si128(_mm_cmpgt_epi16(_mm_xor_si128(r, flip), limit), cover);
        }
        const __m128i pairs = _mm_unpacklo_epi16(cover, cover);
        std::uint8_t* p = d + 4 * i;
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = blend(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi32(pairs, pairs));
        const __m128i hi = blend(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi32(pairs, pairs));
        // Sums of at most 510 saturate to 255 as they pack.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        if (m[i] && !(rank && rank[i] > rankLimit)) over(d + 4 * i, s, m[i]);
}

// The separable blend modes of the PDF compositing model that we use, for a
// grey source.
enum class GreyMode : std::uint8_t { overlay, multiply };

// A grey source of level g (0..255) through alpha m (0..255) blended on the
// premultiplied pixel d. With sa = m and sc = mulUn8(g, m), each colour
// component becomes
//   ((255 - sa) dc + (255 - da) sc + sa da B(dc / da, sc / sa)) / 255,
// B being the mode's blend (overlay: multiply below half the backdrop,
// screen above; multiply: the product), the numerator clamped to
// 0..255 * 255 and divided by divOneUn8 once; alpha becomes
// sa + da - sa da / 255, rounded likewise.
template <GreyMode kMode>
inline void blendGrey(std::uint8_t* d, unsigned g, unsigned m) {
    const unsigned sa = m, sc = mulUn8(g, m);
    const unsigned da = d[3], isa = 255 - sa, ida = 255 - da;
    for (int c = 0; c < 3; ++c) {
        const unsigned dc = d[c];
        int r = int(isa * dc + ida * sc);
        if constexpr (kMode == GreyMode::overlay) {
            if (2 * dc < da) r += int(2 * sc * dc);
            else r += int(sa * da) - 2 * int(da - dc) * int(sa - sc);
        } else {
            r += int(sc * dc);
        }
        d[c] = std::uint8_t(divOneUn8(unsigned(std::clamp(r, 0, 255 * 255))));
    }
    d[3] = std::uint8_t(divOneUn8(std::min(255u * 255u, da * 255 + sa * 255 - sa * da)));
}

inline void blendGrey(GreyMode mode, std::uint8_t* d, unsigned g, unsigned m) {
    switch (mode) {
    case GreyMode::overlay: blendGrey<GreyMode::overlay>(d, g, m); return;
    case GreyMode::multiply: blendGrey<GreyMode::multiply>(d, g, m); return;
    }
}

// blendGrey of every grey g through alpha m on every level c of an opaque
// grey pixel (c, c, c, 255), as a table of 256 * 256 bytes at g * 256 + c.
// The component is all an opaque pixel needs: its alpha stays 255, and the
// blend of one component does not depend on the others.
inline std::vector<std::uint8_t> greyBlendTable(GreyMode mode, unsigned m) {
    std::vector<std::uint8_t> table(256 * 256);
    for (unsigned g = 0; g < 256; ++g)
        for (unsigned c = 0; c < 256; ++c) {
            std::uint8_t px[4] = {std::uint8_t(c), std::uint8_t(c), std::uint8_t(c), 255};
            blendGrey(mode, px, g, m);
            table[g * 256 + c] = px[0];
        }
    return table;
}

}  // namespace orielux::pixel
