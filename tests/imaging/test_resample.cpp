// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/resample.h"

namespace orielux {
namespace {

RgbaImage randomPremultiplied(int width, int height, std::uint32_t seed) {
    std::mt19937 rng{seed};
    RgbaImage image{width, height, PageVector<std::uint8_t>(std::size_t(width * height) * 4)};
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) {
        const std::uint8_t a = std::uint8_t(rng() & 255);
        image.bytes[i + 3] = a;
        for (std::size_t c = 0; c < 3; ++c) image.bytes[i + c] = std::uint8_t(rng() % (a + 1u));
    }
    return image;
}

// The mean of the source under each result pixel's footprint, in doubles.
std::vector<double> referenceMeans(const RgbaImage& image, int width, int height) {
    std::vector<double> out(std::size_t(width * height) * 4, 0.0);
    auto overlap = [](double lo, double hi, int i) {
        return std::max(0.0, std::min(hi, i + 1.0) - std::max(lo, double(i)));
    };
    const double sx = double(image.width) / width, sy = double(image.height) / height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int j = 0; j < image.height; ++j) {
                const double wy = overlap(y * sy, (y + 1) * sy, j) / sy;
                if (wy == 0) continue;
                for (int i = 0; i < image.width; ++i) {
                    const double w = wy * overlap(x * sx, (x + 1) * sx, i) / sx;
                    for (int c = 0; c < 4; ++c) out[std::size_t((y * width + x) * 4 + c)] += w * image.pixel(i, j)[c];
                }
            }
    return out;
}

TEST(Resample, ScaledLengthRoundsHalvesAwayFromZeroAndKeepsAPixel) {
    struct Case {
        int length;
        double factor;
        int want;
    };
    const Case cases[] = {
        {2880, 0.5, 1440}, {2881, 0.5, 1441},     {1800, 0.125, 225}, {1366, 0.125, 171}, {5, 0.5, 3},
        {3, 0.125, 1},     {1, 0.4, 1},           {1152, 0.5, 576},   {0, 0.5, 0},        {10, 0.0, 0},
        {10, -1.0, 0},     {10, std::nan(""), 0}, {100, 2.5, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " x " + std::to_string(c.factor));
        EXPECT_EQ(scaledLength(c.length, c.factor), c.want);
    }
    const RgbaImage image = randomPremultiplied(2881, 3, 1);
    const RgbaImage half = downscale(image, 0.5);
    EXPECT_EQ(half.width, 1441);
    EXPECT_EQ(half.height, 2);
    EXPECT_EQ(half.bytes.size(), std::size_t(1441 * 2 * 4));
}

TEST(Resample, AConstantImageStaysConstant) {
    struct Case {
        int width, height, toWidth, toHeight;
    };
    const Case cases[] = {{64, 40, 32, 20}, {64, 40, 8, 5},   {65, 41, 33, 21}, {100, 60, 40, 24},
                          {37, 23, 5, 3},   {10, 10, 23, 17}, {7, 9, 7, 9},     {300, 2, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.toWidth) +
                     "x" + std::to_string(c.toHeight));
        RgbaImage image{c.width, c.height, {}};
        for (int i = 0; i < c.width * c.height; ++i) image.bytes.insert(image.bytes.end(), {13, 77, 201, 233});
        const RgbaImage out = resample(image, c.toWidth, c.toHeight);
        ASSERT_EQ(out.width, c.toWidth);
        ASSERT_EQ(out.height, c.toHeight);
        for (std::size_t i = 0; i < out.bytes.size(); i += 4) {
            ASSERT_EQ(out.bytes[i], 13);
            ASSERT_EQ(out.bytes[i + 1], 77);
            ASSERT_EQ(out.bytes[i + 2], 201);
            ASSERT_EQ(out.bytes[i + 3], 233);
        }
        const GreyImage grey{c.width, c.height, PageVector<std::uint8_t>(std::size_t(c.width * c.height), 191)};
        EXPECT_EQ(resample(grey, c.toWidth, c.toHeight).bytes,
                  PageVector<std::uint8_t>(std::size_t(c.toWidth * c.toHeight), 191));
    }
}

TEST(Resample, HalvingAveragesEachBlockRoundingHalvesUp) {
    // Two result pixels; in each channel the block sums 3, 2, 1 and 4 x 255 - 2.
    const RgbaImage image{4, 2, {0, 0, 0, 255, 1, 1, 0, 255, 9, 0, 255, 255, 9, 0, 255, 255,
                                 1, 0, 1, 255, 1, 1, 0, 253, 9, 3, 255, 255, 9, 3, 255, 255}};
    const RgbaImage half = downscale(image, 0.5);
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    // (0+1+1+1)/4 = 0.75, (0+1+0+1)/4 = 0.5, (0+0+1+0)/4 = 0.25, 1018/4 = 254.5.
    EXPECT_EQ(half.bytes, (PageVector<std::uint8_t>{1, 1, 0, 255, 9, 2, 255, 255}));
}

TEST(Resample, FractionalFootprintsWeighTheirOverlaps) {
    // Three pixels into two: 2/3 and 1/3 of a pixel on either side.
    const GreyImage row{3, 1, {0, 90, 180}};
    EXPECT_EQ(resample(row, 2, 1).bytes, (PageVector<std::uint8_t>{30, 150}));
    // Two pixels into three: the middle one straddles both halves.
    const GreyImage two{2, 1, {10, 40}};
    EXPECT_EQ(resample(two, 3, 1).bytes, (PageVector<std::uint8_t>{10, 25, 40}));
    EXPECT_EQ(resample(two, 4, 1).bytes, (PageVector<std::uint8_t>{10, 10, 40, 40}));
}

// Whole-number ratios (halving, the rays' fifth, the bloom's eighth) are
// exact block means; other ratios are within a level of the exact mean.
TEST(Resample, MatchesTheMeanOverEachFootprint) {
    struct Case {
        int width, height, toWidth, toHeight;
        double tolerance;
    };
    const Case cases[] = {
        {74, 30, 37, 15, 0.5}, {80, 40, 16, 8, 0.5}, {96, 48, 12, 6, 0.5},  {60, 42, 20, 7, 0.5},
        {73, 31, 37, 16, 1.0}, {95, 47, 12, 6, 1.0}, {50, 50, 30, 40, 1.0}, {9, 5, 4, 3, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.toWidth) +
                     "x" + std::to_string(c.toHeight));
        const RgbaImage image = randomPremultiplied(c.width, c.height, 5);
        const RgbaImage out = resample(image, c.toWidth, c.toHeight);
        const std::vector<double> want = referenceMeans(image, c.toWidth, c.toHeight);
        double worst = 0;
        int overAlpha = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // Means round halves up; the reference's own rounding error must
            // not move a mean that sits on a half.
            worst = std::max(worst, std::fabs(out.bytes[i] - std::floor(want[i] + 0.5 + 1e-9)));
            if (i % 4 != 3) overAlpha += out.bytes[i] > out.bytes[i / 4 * 4 + 3];
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_EQ(overAlpha, 0);
    }
}

TEST(Resample, SameSizeCopiesAndEmptyGivesEmpty) {
    const RgbaImage image = randomPremultiplied(13, 7, 2);
    EXPECT_EQ(resample(image, 13, 7), image);
    EXPECT_EQ(resample(RgbaImage{}, 4, 4), RgbaImage{});
    EXPECT_EQ(resample(image, 0, 4), RgbaImage{});
    EXPECT_EQ(resample(image, 4, -1), RgbaImage{});
    EXPECT_EQ(downscale(image, 0.0), RgbaImage{});
    EXPECT_EQ(downscale(GreyImage{0, 5, {}}, 0.5), GreyImage{});
}

TEST(Crop, TakesTheRectangleClippedToTheImage) {
    GreyImage image{5, 4, {}};
    for (int i = 0; i < 20; ++i) image.bytes.push_back(std::uint8_t(i));
    struct Case {
        int x, y, width, height;
        GreyImage want;
    };
    const Case cases[] = {
        {1, 1, 2, 2, {2, 2, {6, 7, 11, 12}}},
        {0, 0, 5, 4, image},
        {3, 2, 10, 10, {2, 2, {13, 14, 18, 19}}},
        {-2, -1, 3, 3, {1, 2, {0, 5}}},
        {5, 0, 2, 2, {}},
        {0, 0, 0, 3, {}},
        {-9, 0, 3, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_EQ(crop(image, c.x, c.y, c.width, c.height), c.want);
    }
    const RgbaImage colour = randomPremultiplied(6, 3, 9);
    const RgbaImage part = crop(colour, 2, 1, 3, 2);
    ASSERT_EQ(part.width, 3);
    ASSERT_EQ(part.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(part.pixel(x, y)[c], colour.pixel(x + 2, y + 1)[c]);
}

}  // namespace
}  // namespace orielux
