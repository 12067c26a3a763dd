// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/filters.h"

namespace orielux {
namespace {

using Pixel = PageVector<std::uint8_t>;

RgbaImage onePixel(const Pixel& p) { return RgbaImage{1, 1, p}; }

// Every premultiplied pixel with colour (c, c/2, a - c) under alpha a, for
// all a and a spread of c: alpha 0, partial and whole.
RgbaImage everyAlpha() {
    RgbaImage image{0, 1, {}};
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c <= a; c += 7) {
            image.bytes.insert(image.bytes.end(),
                               {std::uint8_t(c), std::uint8_t(c / 2), std::uint8_t(a - c), std::uint8_t(a)});
            ++image.width;
        }
    return image;
}

const ColourVector kRed{1, 0, 0, 0}, kGreen{0, 1, 0, 0}, kBlue{0, 0, 1, 0}, kAlpha{0, 0, 0, 1}, kNone{0, 0, 0, 0};

int largestDifference(const RgbaImage& a, const RgbaImage& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) worst = std::max(worst, std::abs(a.bytes[i] - b.bytes[i]));
    return worst;
}

TEST(ColourMatrix, TheIdentityLeavesPremultipliedPixelsExactly) {
    RgbaImage image = everyAlpha();
    const RgbaImage original = image;
    colourMatrix(image, kRed, kGreen, kBlue, kAlpha, kNone);
    EXPECT_EQ(image, original);
}

TEST(ColourMatrix, WorksOnUnpremultipliedColourAndPremultipliesAgain) {
    struct Case {
        const char* name;
        ColourVector red, green, blue, alpha, bias;
        Pixel in, want;
    };
    const Case cases[] = {
        // Red and green swapped under half alpha: colour 0.5 and 0.25 of alpha.
        {"swap", kGreen, kRed, kBlue, kAlpha, kNone, {64, 32, 0, 128}, {32, 64, 0, 128}},
        // Red from alpha: a pixel of alpha 0.5 gets red 0.5 * 0.5.
        {"red from alpha", {0, 0, 0, 1}, kGreen, kBlue, kAlpha, kNone, {0, 10, 20, 128}, {64, 10, 20, 128}},
        // A transparent pixel has colour 0; the bias alone makes it 0.2, 0.4,
        // 0.6 at alpha 0.5: 25.5, 51, 76.5 and 127.5 levels.
        {"bias on nothing", kNone, kNone, kNone, kAlpha, {0.2, 0.4, 0.6, 0.5}, {0, 0, 0, 0}, {26, 51, 77, 128}},
        // Over 1 and under 0 are clamped, after premultiplying.
        {"clamped", {2, 0, 0, 0}, {-1, 0, 0, 0}, kBlue, kAlpha, kNone, {200, 0, 9, 255}, {255, 0, 9, 255}},
        // A colour brightened beyond its alpha stays so.
        {"above alpha", {1.7, 0, 0, 0}, kGreen, kBlue, kAlpha, kNone, {100, 0, 0, 100}, {170, 0, 0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaImage image = onePixel(c.in);
        colourMatrix(image, c.red, c.green, c.blue, c.alpha, c.bias);
        EXPECT_EQ(image.bytes, c.want);
    }
}

TEST(Opacity, ScalesAllFourComponentsLikeTheAlphaVector) {
    struct Case {
        double factor;
        Pixel in, want;
    };
    const Case cases[] = {
        {0.6, {200, 100, 50, 200}, {120, 60, 30, 120}},
        {0.9, {200, 100, 50, 200}, {180, 90, 45, 180}},
        {0.5, {1, 3, 5, 255}, {1, 2, 3, 128}},  // halves round up
        {0.6, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {0.0, {9, 8, 7, 9}, {0, 0, 0, 0}},
        {1.0, {9, 8, 7, 9}, {9, 8, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        RgbaImage image = onePixel(c.in);
        opacity(image, c.factor);
        EXPECT_EQ(image.bytes, c.want);
    }
    for (double factor : {0.6, 0.9, 0.37}) {
        SCOPED_TRACE(factor);
        RgbaImage fast = everyAlpha(), general = fast;
        opacity(fast, factor);
        colourMatrix(general, kRed, kGreen, kBlue, {0, 0, 0, factor}, kNone);
        EXPECT_LE(largestDifference(fast, general), 1);
    }
}

TEST(ScaleColour, ScalesColourClampedAndLeavesAlphaLikeTheColourVectors) {
    struct Case {
        Pixel in, want;
    };
    const Case cases[] = {
        {{100, 50, 200, 255}, {170, 85, 255, 255}},
        {{60, 30, 0, 128}, {102, 51, 0, 128}},
        {{100, 0, 0, 100}, {170, 0, 0, 100}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RgbaImage image = onePixel(c.in);
        scaleColour(image, 1.7);
        EXPECT_EQ(image.bytes, c.want);
    }
    RgbaImage fast = everyAlpha(), general = fast;
    scaleColour(fast, 1.7);
    colourMatrix(general, {1.7, 0, 0, 0}, {0, 1.7, 0, 0}, {0, 0, 1.7, 0}, kAlpha, kNone);
    EXPECT_LE(largestDifference(fast, general), 1);
}

TEST(Saturation, MovesUnpremultipliedColourFromItsLuminanceGrey) {
    // The expected values by the formula, in doubles.
    auto expected = [](const Pixel& p, double s) {
        if (p[3] == 0) return Pixel{0, 0, 0, 0};
        const double u[3] = {double(p[0]) / p[3], double(p[1]) / p[3], double(p[2]) / p[3]};
        const double y = 0.2125 * u[0] + 0.7154 * u[1] + 0.0721 * u[2];
        Pixel out(4, p[3]);
        for (int c = 0; c < 3; ++c)
            out[std::size_t(c)] = std::uint8_t(std::floor(std::clamp(y + s * (u[c] - y), 0.0, 1.0) * p[3] + 0.5));
        return out;
    };
    struct Case {
        double s;
        Pixel in, want;
    };
    const Case cases[] = {
        {1.5, {200, 100, 50, 255}, {241, 91, 16, 255}},  // y = 0.4614
        {1.5, {100, 50, 25, 128}, {121, 46, 8, 128}},    // the same colour at half alpha
        {1.5, {255, 0, 0, 255}, {255, 0, 0, 255}},       // red 1.39 and green -0.11, clamped
        {0.0, {255, 0, 0, 255}, {54, 54, 54, 255}},      // the grey of red: 0.2125
        {1.5, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {1.5, {70, 70, 70, 140}, {70, 70, 70, 140}},  // grey stays grey
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(expected(c.in, c.s), c.want);
        RgbaImage image = onePixel(c.in);
        saturation(image, c.s);
        EXPECT_EQ(image.bytes, c.want);
    }
    RgbaImage image = everyAlpha();
    const RgbaImage original = image;
    saturation(image, 1.0);
    EXPECT_EQ(image, original);
}

TEST(SourceOver, AddsTheBottomWhereTheTopLetsItThrough) {
    struct Case {
        const char* name;
        Pixel top, bottom, want;
    };
    const Case cases[] = {
        {"clear top", {0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"opaque top", {1, 2, 3, 255}, {10, 20, 30, 40}, {1, 2, 3, 255}},
        // 100 + 200 * 127/255 = 199.6 and so on.
        {"half over opaque", {100, 50, 0, 128}, {200, 200, 200, 255}, {200, 150, 100, 255}},
        // 90 * 195/255 = 68.8; alpha 60 + 68.8.
        {"partial over partial", {0, 0, 60, 60}, {90, 0, 0, 90}, {69, 0, 60, 129}},
        {"clamped", {200, 0, 0, 10}, {255, 0, 0, 255}, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaImage bottom = onePixel(c.bottom);
        sourceOver(onePixel(c.top), bottom);
        EXPECT_EQ(bottom.bytes, c.want);
    }
    RgbaImage bottom{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    const RgbaImage before = bottom;
    sourceOver(RgbaImage{1, 2, {9, 9, 9, 9, 9, 9, 9, 9}}, bottom);
    EXPECT_EQ(bottom, before);
}

}  // namespace
}  // namespace orielux
