// SPDX-License-Identifier: MIT
// The noise, cord and haze images: exact bytes where they follow from the
// generator and the formulas, and the properties the glass relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "design/random.h"
#include "light/day.h"
#include "textures/haze.h"
#include "textures/kit.h"

namespace orielux {
namespace {

TEST(Noise, EachPixelTakesTwoDraws) {
    for (std::uint64_t seed : {0ull, 1ull, 0x5EEDull, ~0ull}) {
        SCOPED_TRACE(seed);
        const auto image = Kit::noise(seed, 64);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->bytes.size(), 64u * 64u);
        SplitMix64 rng(seed);
        for (std::size_t i = 0; i < image->bytes.size(); ++i) {
            const double first = rng.unit();
            const double second = rng.unit();
            ASSERT_EQ(image->bytes[i], std::uint8_t((first + second) * 127.5)) << "pixel " << i;
        }
        EXPECT_EQ(Kit::noise(seed, 1)->bytes[0], image->bytes[0]);
    }
}

TEST(Noise, SizesShareOneStream) {
    const auto small = Kit::noise(42, 240);
    const auto large = Kit::noise(42, 1024);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->width, 240);
    EXPECT_EQ(small->height, 240);
    EXPECT_EQ(large->bytes.size(), 1024u * 1024u);
    EXPECT_TRUE(std::equal(small->bytes.begin(), small->bytes.end(), large->bytes.begin()));
    EXPECT_NE(small, Kit::noise(43, 240));
}

TEST(Noise, IsTriangularAroundTheMiddle) {
    const auto image = Kit::noise(7, 512);
    ASSERT_TRUE(image);
    std::vector<int> histogram(256);
    double sum = 0;
    for (std::uint8_t byte : image->bytes) {
        histogram[byte] += 1;
        sum += byte;
    }
    const double count = double(image->bytes.size());
    EXPECT_NEAR(sum / count, 127.0, 0.5);  // truncation takes half a level off 127.5
    EXPECT_EQ(histogram[255], 0);          // the sum of two draws stays below 2
    // Triangular: the middle is twice as common as a quarter of the way up,
    // and the ends are rare.
    const double middle = (histogram[126] + histogram[127] + histogram[128]) / 3.0;
    const double quarter = (histogram[63] + histogram[64] + histogram[65]) / 3.0;
    EXPECT_NEAR(middle / quarter, 2.0, 0.2);
    EXPECT_LT(histogram[0] + histogram[254], middle / 20);
}

TEST(Noise, NoImageWithoutPixels) {
    EXPECT_FALSE(Kit::noise(1, 0));
    EXPECT_FALSE(Kit::noise(1, -4));
}

// The cords as plainly stated, one lattice value at a time, to hold the fast
// version to the same bytes.
double plainHash(double x, double y, double s) {
    const auto ix = std::int64_t(x + 31 * s);
    const auto iy = std::int64_t(y + 17 * s);
    const std::uint64_t h = std::uint64_t(ix) * 374761393u + std::uint64_t(iy) * 668265263u;
    std::uint32_t g = std::uint32_t(h ^ (h >> 13)) * 1274126177u;
    g ^= g >> 16;
    return double(g & 0xFFFF) / 65535;
}

double plainFbm(double x, double y, double s) {
    const double amplitudes[4] = {0.55, 0.275, 0.1375, 0.06875};
    const double frequencies[4] = {1, 2.07, 2.07 * 2.07, 2.07 * 2.07 * 2.07};
    double sum = 0, total = 0;
    for (int k = 0; k < 4; ++k) {
        const double X = x * frequencies[k], Y = y * frequencies[k];
        const double x0 = std::floor(X), y0 = std::floor(Y);
        const double a = plainHash(x0, y0, s), b = plainHash(x0 + 1, y0, s);
        const double c = plainHash(x0, y0 + 1, s), d = plainHash(x0 + 1, y0 + 1, s);
        const double tx = X - x0, ty = Y - y0;
        const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        sum += amplitudes[k] * (a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy);
    }
    for (double amplitude : amplitudes) total += amplitude;
    return sum / total;
}

PageVector<std::uint8_t> plainCords(std::uint64_t seed, int size) {
    const double s = double(seed % 997);
    std::vector<double> values;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const double p = plainFbm(c / 60.0 + 3.1, r / 60.0, s);
            const double q = plainFbm(c / 60.0, r / 60.0 + 7.7, s);
            values.push_back(plainFbm(((p - 0.5) * 70 + c) / 34, ((q - 0.5) * 70 + r) / 110, s));
        }
    double sum = 0, squares = 0;
    for (double v : values) sum += v;
    const double mean = sum / double(values.size());
    for (double v : values) squares += (v - mean) * (v - mean);
    const double deviation = std::max(std::sqrt(squares / double(values.size())), 1e-6);
    PageVector<std::uint8_t> bytes;
    for (double v : values)
        bytes.push_back(std::uint8_t(std::clamp(std::round(((v - mean) * 0.22 / deviation + 0.5) * 255), 0.0, 255.0)));
    return bytes;
}

TEST(Cords, MatchThePlainFormulasByteForByte) {
    for (std::uint64_t seed : {0ull, 0xC04D5ull, 0x123456789ABCDEFull}) {
        SCOPED_TRACE(seed);
        const auto image = Kit::cords(seed, 96);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bytes, plainCords(seed, 96));
    }
}

TEST(Cords, SeedCountsOnlyModulo997) {
    EXPECT_EQ(Kit::cords(5, 64), Kit::cords(1002, 64));
    EXPECT_NE(Kit::cords(5, 64), Kit::cords(6, 64));
}

TEST(Cords, StreaksRunDownTheGlass) {
    const auto image = Kit::cords(0xC04D5, 256);
    ASSERT_TRUE(image);
    double sum = 0, squares = 0;
    for (std::uint8_t byte : image->bytes) sum += byte;
    const double count = double(image->bytes.size());
    const double mean = sum / count;
    for (std::uint8_t byte : image->bytes) squares += (byte - mean) * (byte - mean);
    EXPECT_NEAR(mean, 127.5, 1.5);
    EXPECT_NEAR(std::sqrt(squares / count), 0.22 * 255, 3);

    // Neighbours down a column differ less than neighbours along a row.
    double down = 0, across = 0;
    for (int y = 0; y + 1 < 256; ++y)
        for (int x = 0; x + 1 < 256; ++x) {
            down += std::abs(image->at(x, y + 1) - image->at(x, y));
            across += std::abs(image->at(x + 1, y) - image->at(x, y));
        }
    EXPECT_LT(down * 1.5, across);
}

TEST(Cords, FlatFieldIsMidGrey) {
    // 127.5 rounds half away from zero.
    const std::vector<double> flat(16, 0.25);
    const GreyImage image = Kit::cordBytes(flat, 4);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.bytes, PageVector<std::uint8_t>(16, 128));

    // Two levels: 0.5 -+ 0.22 of the range, 0.28 * 255 = 71.4 and
    // 0.72 * 255 = 183.6.
    const GreyImage two = Kit::cordBytes(std::vector<double>{0, 1, 0, 1}, 2);
    EXPECT_EQ(two.bytes, (PageVector<std::uint8_t>{71, 184, 71, 184}));
    EXPECT_FALSE(Kit::cords(1, 0));
}

TEST(Haze, IsABlackMaskOfWisps) {
    const auto image = Haze::paint();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 480);
    ASSERT_EQ(image->height, 300);
    ASSERT_EQ(image->bytes.size(), 480u * 300u * 4u);
    std::vector<int> histogram(256);
    for (std::size_t i = 0; i < image->bytes.size(); ++i) {
        if (i % 4 != 3) ASSERT_EQ(image->bytes[i], 0) << "byte " << i;
        else histogram[image->bytes[i]] += 1;
    }
    // Clear air, opaque wisps and soft edges between them.
    EXPECT_GT(histogram[0], 0);
    EXPECT_GT(histogram[255], 0);
    int soft = 0;
    for (int level = 1; level < 255; ++level) soft += histogram[level];
    EXPECT_GT(soft, 480 * 300 / 10);
    // Painted once for every scene, the same.
    ASSERT_TRUE(Haze::image());
    EXPECT_EQ(*image, *Haze::image());
    EXPECT_EQ(Haze::image(), Haze::image());
}

TEST(Haze, AlphaIsTheWarpedSkyNoise) {
    const auto image = Haze::paint();
    ASSERT_TRUE(image);
    for (int r = 0; r < 300; r += 13)
        for (int c = 0; c < 480; c += 17) {
            const double y = r / 52.0 + 7.7, x = c / 70.0 + 3.1;
            const double e1 = Sky::fbm(x, y), e2 = Sky::fbm(x + 5.2, y + 1.3);
            const double v = std::clamp((Sky::fbm(x + 2.4 * e1, y + 2.4 * e2) - 0.34) / 0.34, 0.0, 1.0);
            EXPECT_EQ(image->pixel(c, r)[3], std::uint8_t(std::round(v * v * (3 - 2 * v) * 255))) << c << ", " << r;
        }
}

}  // namespace
}  // namespace orielux
