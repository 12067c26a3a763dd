// SPDX-License-Identifier: MIT
#include "imaging/pixel_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

namespace orielux::pixel {
namespace {

// The byte values where rounding and the blend modes' branches turn.
constexpr unsigned kEdges[] = {0, 1, 2, 63, 64, 126, 127, 128, 129, 191, 192, 253, 254, 255};

unsigned nearest(double x) { return unsigned(std::floor(x + 0.5)); }

TEST(PixelOps, MulUn8IsTheRoundedProductOverAllBytes) {
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) ASSERT_EQ(mulUn8(a, b), nearest(a * b / 255.0)) << a << " * " << b;
}

TEST(PixelOps, DivOneUn8IsTheRoundedQuotientOverItsRange) {
    for (unsigned x = 0; x <= 255 * 255; ++x) ASSERT_EQ(divOneUn8(x), nearest(x / 255.0)) << x;
}

TEST(PixelOps, LevelsTakeTheHighByteOfTheRounded16BitValue) {
    for (int i = -10; i <= 65545; ++i) {
        const double v = i / 65535.0;
        const double clamped = std::clamp(v, 0.0, 1.0);
        const unsigned sixteen = nearest(clamped * 65535.0);
        ASSERT_EQ(level8(v), sixteen / 256) << v;
        ASSERT_FLOAT_EQ(level16(v), float(sixteen) / 257.0f) << v;
    }
}

TEST(PixelOps, CoverageRoundsToTheNearestByte) {
    // Both variants are exact at the bytes themselves and within a half
    // level everywhere in 0..1; the clamped one clamps.
    for (unsigned k = 0; k < 256; ++k) {
        EXPECT_EQ(coverage8(float(k) / 255.0f), k);
        EXPECT_EQ(clampedCoverage8(k / 255.0), k);
    }
    for (int i = 0; i <= 100000; ++i) {
        const double c = i / 100000.0;
        ASSERT_LE(std::fabs(double(coverage8(float(c))) - c * 255), 0.5 + 1e-4) << c;
        ASSERT_LE(std::fabs(double(clampedCoverage8(c)) - c * 255), 0.5 + 1e-9) << c;
    }
    EXPECT_EQ(clampedCoverage8(-0.25), 0u);
    EXPECT_EQ(clampedCoverage8(1.25), 255u);
}

TEST(PixelOps, PremultipliedScalesEachComponentByAlpha) {
    for (unsigned a = 0; a < 256; a += 5)
        for (unsigned c = 0; c < 256; c += 3) {
            const double alpha = a / 255.0, v = c / 255.0;
            const Rgba8 p = premultiplied(v, 1 - v, 0.5, alpha);
            ASSERT_EQ(p.r, level8(v * alpha));
            ASSERT_EQ(p.g, level8((1 - v) * alpha));
            ASSERT_EQ(p.b, level8(0.5 * alpha));
            ASSERT_EQ(p.a, level8(alpha));
            ASSERT_LE(p.r, p.a);
            ASSERT_LE(p.g, p.a);
        }
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(premultiplied(kNan, 2, -1, 1), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(premultiplied(1, 1, 1, kNan), (Rgba8{0, 0, 0, 0}));
}

// Source-over with every product rounded on its own, as the header states,
// in doubles; and within one level of the unrounded source-over.
TEST(PixelOps, OverMatchesItsRoundedReference) {
    auto check = [](Rgba8 s, unsigned m, unsigned dc, unsigned da) {
        std::uint8_t d[4] = {std::uint8_t(dc), std::uint8_t(dc / 2), std::uint8_t(da - dc), std::uint8_t(da)};
        const std::uint8_t before[4] = {d[0], d[1], d[2], d[3]};
        over(d, s, m);
        const unsigned sa = nearest(s.a * m / 255.0);
        const unsigned src[4] = {s.r, s.g, s.b, s.a};
        for (int c = 0; c < 4; ++c) {
            const unsigned expected =
                std::min(255u, nearest(src[c] * m / 255.0) + nearest(before[c] * (255 - sa) / 255.0));
            ASSERT_EQ(d[c], expected) << "s " << src[c] << "/" << unsigned(s.a) << " m " << m << " d "
                                      << unsigned(before[c]) << "/" << da << " channel " << c;
            const double exact = src[c] * m / 255.0 + before[c] * (1 - s.a * m / (255.0 * 255.0));
            ASSERT_LE(std::fabs(d[c] - exact), 1.5);  // three roundings of at most a half
        }
    };
    for (unsigned sa : kEdges)
        for (unsigned sr : kEdges) {
            if (sr > sa) continue;
            const Rgba8 s{std::uint8_t(sr), std::uint8_t(sa - sr), std::uint8_t(sr / 2), std::uint8_t(sa)};
            for (unsigned m : kEdges)
                for (unsigned da : kEdges)
                    for (unsigned dc : kEdges)
                        if (dc <= da) check(s, m, dc, da);
        }
    // The opaque shortcut under full cover, over every pixel byte.
    for (unsigned c = 0; c < 256; ++c) check({std::uint8_t(c), 0, 255, 255}, 255, c, 255);
}

// A row of over() leaves the bytes over() leaves pixel by pixel, hidden
// pixels untouched, at every length around the groups of four and with
// coverage, ranks and pixels drawn at random (edge values often).
TEST(PixelOps, OverRowIsOverPixelByPixel) {
    std::mt19937 rng(0x0E7E);
    auto byte = [&] {
        const unsigned pick = rng() % 4;
        return std::uint8_t(pick == 0 ? kEdges[rng() % std::size(kEdges)] : pick == 1 ? 0 : rng() % 256);
    };
    for (int round = 0; round < 400; ++round) {
        const int n = int(rng() % 14);
        const unsigned a = byte();
        const Rgba8 s{std::uint8_t(a ? rng() % (a + 1) : 0), std::uint8_t(a ? rng() % (a + 1) : 0),
                      std::uint8_t(a ? rng() % (a + 1) : 0), std::uint8_t(a)};
        std::vector<std::uint8_t> pixels(4 * std::size_t(n)), m(static_cast<std::size_t>(n));
        std::vector<std::uint16_t> rank(static_cast<std::size_t>(n));
        for (auto& p : pixels) p = byte();
        for (auto& c : m) c = byte();
        for (auto& r : rank) r = std::uint16_t(rng() % 3 == 0 ? 60000 + rng() % 5535 : rng() % 8);
        const unsigned limit = round % 3 == 0 ? 40000 : 3;
        const bool ranked = round % 2 == 0;
        std::vector<std::uint8_t> expected = pixels;
        for (int i = 0; i < n; ++i)
            if (m[std::size_t(i)] && !(ranked && rank[std::size_t(i)] > limit))
                over(expected.data() + 4 * i, s, m[std::size_t(i)]);
        overRow(pixels.data(), m.data(), n, s, ranked ? rank.data() : nullptr, limit);
        ASSERT_EQ(pixels, expected) << "round " << round << " n " << n << " colour " << unsigned(s.r) << ","
                                    << unsigned(s.g) << "," << unsigned(s.b) << "," << a;
    }
}

// The PDF blend of a grey source on a premultiplied pixel, in doubles on
// the 0..1 scale, from the source's premultiplied bytes.
double blendReference(GreyMode mode, unsigned dc, unsigned da, unsigned sc, unsigned sa) {
    const double Cd = dc / 255.0, Ad = da / 255.0, Cs = sc / 255.0, As = sa / 255.0;
    double mixed = 0;  // As Ad B(Cd / Ad, Cs / As), without dividing by zero
    if (mode == GreyMode::multiply) {
        mixed = Cs * Cd;
    } else if (2 * Cd <= Ad) {
        mixed = 2 * Cs * Cd;
    } else {
        mixed = As * Ad - 2 * (Ad - Cd) * (As - Cs);
    }
    return std::clamp((1 - As) * Cd + (1 - Ad) * Cs + mixed, 0.0, 1.0) * 255;
}

TEST(PixelOps, BlendGreyMatchesThePdfModel) {
    struct Case {
        const char* name;
        GreyMode mode;
    };
    constexpr Case kCases[] = {{"overlay", GreyMode::overlay}, {"multiply", GreyMode::multiply}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        auto check = [&](unsigned dc, unsigned da, unsigned g, unsigned m) {
            std::uint8_t d[4] = {std::uint8_t(dc), std::uint8_t(dc), std::uint8_t(dc), std::uint8_t(da)};
            blendGrey(k.mode, d, g, m);
            const unsigned sc = mulUn8(g, m);
            ASSERT_EQ(d[0], nearest(blendReference(k.mode, dc, da, sc, m)))
                << "d " << dc << "/" << da << " grey " << g << " alpha " << m;
            ASSERT_EQ(d[3], nearest(da + m - da * m / 255.0)) << "d " << dc << "/" << da << " alpha " << m;
        };
        // Every opaque pixel under every grey and alpha; every pixel of the
        // edge bytes under the edge greys and alphas.
        for (unsigned dc = 0; dc < 256; ++dc)
            for (unsigned g = 0; g < 256; ++g)
                for (unsigned m = 0; m < 256; m += 3) check(dc, 255, g, m);
        for (unsigned da : kEdges)
            for (unsigned dc = 0; dc <= da; ++dc)
                for (unsigned g : kEdges)
                    for (unsigned m : kEdges) check(dc, da, g, m);
    }
}

TEST(PixelOps, GreyBlendTableHoldsTheBlendOfOpaquePixels) {
    for (GreyMode mode : {GreyMode::overlay, GreyMode::multiply})
        for (unsigned m : {0u, 115u, 255u}) {
            const auto table = greyBlendTable(mode, m);
            ASSERT_EQ(table.size(), 256u * 256u);
            for (unsigned g = 0; g < 256; ++g)
                for (unsigned c = 0; c < 256; ++c) {
                    std::uint8_t d[4] = {std::uint8_t(c), std::uint8_t(c), std::uint8_t(c), 255};
                    blendGrey(mode, d, g, m);
                    ASSERT_EQ(table[g * 256 + c], d[0]);
                    ASSERT_EQ(d[3], 255);
                }
        }
}

}  // namespace
}  // namespace orielux::pixel
