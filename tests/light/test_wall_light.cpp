// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/fit.h"
#include "base/image.h"
#include "light/day.h"
#include "light/wall_light.h"

namespace orielux {
namespace {

constexpr int kSkyW = WallLight::kSkyColumns;
constexpr int kSkyH = WallLight::kSkyRows;

float skyAt(const std::vector<float>& sky, int i, int j, int c) {
    return sky[(std::size_t(i) * kSkyW + std::size_t(j)) * 4 + std::size_t(c)];
}

// A grid of one colour everywhere.
template <typename Grid>
Grid constantGrid(float r, float g, float b) {
    Grid grid;
    grid.rgb.resize(WallGrid::kFloats);
    for (std::size_t k = 0; k < grid.rgb.size(); k += 3) {
        grid.rgb[k] = r;
        grid.rgb[k + 1] = g;
        grid.rgb[k + 2] = b;
    }
    return grid;
}

// A light with nothing but the open sky.
Day::Light openSky(double level) {
    Day::Light light;
    light.body = {800, 300};
    light.discRadius = 40;
    light.bodyColour = {1, 0.9, 0.8};
    light.skyLevel = level;
    light.skyColour = {0.3, 0.5, 0.9};
    light.glow = {100, 780};
    light.glowColour = {1, 0.6, 0.4};
    return light;
}

// >>sky grid

TEST(SkyGrid, HasItsShapeAndNoAlphaThroughTheDay) {
    for (double t : {0.0, 10.0, 150.0, 290.0, 310.0, 397.5, 470.0, -123.0, 5000.0}) {
        SCOPED_TRACE(t);
        const std::vector<float> sky = WallLight::sky(t);
        ASSERT_EQ(sky.size(), 66096u);
        for (std::size_t k = 0; k < sky.size(); ++k) {
            if (k % 4 == 3) ASSERT_EQ(sky[k], 0.0f) << k;
            else ASSERT_TRUE(std::isfinite(sky[k]) && sky[k] >= 0) << k << " " << sky[k];
        }
    }
}

TEST(SkyGrid, OpenSkyIsCubicInItsLevel) {
    const double t = 42.5;
    const std::vector<float> one = WallLight::sky(openSky(0.5), 1.3, t);
    const std::vector<float> two = WallLight::sky(openSky(1.0), 1.3, t);
    for (std::size_t k = 0; k < one.size(); ++k) ASSERT_EQ(two[k], 8.0f * one[k]) << k;

    // Each channel is 0.9 f^3 A^3 times the sky's colour.
    const Day::Light light = openSky(0.5);
    const double colour[3] = {light.skyColour.r, light.skyColour.g, light.skyColour.b};
    for (auto [i, j] : {std::pair{0, 0}, {17, 40}, {101, 161}, {60, 3}}) {
        const double x = 10.0 * j, y = 10.0 * i;
        const double n = Sky::fbm(x / 330 - 0.04 * t, y / 330 - 0.012 * t) * 0.7 + 0.3;
        const double A = light.skyLevel * (0.12 * n + 0.3);
        const double f = 1 - 0.06 * y / 1000;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(skyAt(one, i, j, c), 0.9 * f * f * f * A * A * A * colour[c], 1e-6) << i << "," << j;
    }
}

TEST(SkyGrid, DiscIsAddedLinearlyAndPeaksAtTheBody) {
    const double t = 7;
    Day::Light light = openSky(0.8);
    light.body = {800, 300};  // on cell (30, 80)
    const std::vector<float> none = WallLight::sky(light, 1.1, t);
    light.disc = 0.5;
    const std::vector<float> half = WallLight::sky(light, 1.1, t);
    light.disc = 1.0;
    const std::vector<float> full = WallLight::sky(light, 1.1, t);
    for (std::size_t k = 0; k < none.size(); ++k) {
        if (k % 4 == 3) continue;
        ASSERT_NEAR(full[k] - none[k], 2 * (half[k] - none[k]), 1e-5 * (1 + full[k])) << k;
    }
    // Seen through the same veil, the disc is brightest on the body.
    auto disc = [&](int i, int j) {
        return (skyAt(full, i, j, 0) - skyAt(none, i, j, 0)) / Sky::veil(10.0 * j, 10.0 * i, t);
    };
    for (auto [i, j] : {std::pair{30, 85}, {30, 75}, {25, 80}, {35, 80}}) EXPECT_LT(disc(i, j), disc(30, 80));
}

TEST(SkyGrid, SunLightsTheSkyAroundIt) {
    // At noon the sky near the sun is brighter than far from it.
    const std::vector<float> sky = WallLight::sky(150);  // sun at (800, 170)
    EXPECT_GT(skyAt(sky, 17, 80, 0), 2 * skyAt(sky, 90, 5, 0));
}

// >>wall light

TEST(WallLightGrid, ZeroGlassLetsNothingThrough) {
    const WallLight light(constantGrid<Transmission>(0, 0, 0), WallLight::sky(150));
    ASSERT_EQ(light.rgb.size(), WallGrid::kFloats);
    for (float v : light.rgb) ASSERT_EQ(v, 0.0f);
}

TEST(WallLightGrid, ClearGlassIsTheSkyAtTheCellCentres) {
    const std::vector<float> sky = WallLight::sky(150);
    const WallLight clear(constantGrid<Transmission>(1, 1, 1), sky);
    const WallLight tinted(constantGrid<Transmission>(0.5f, 0.25f, 0), sky);
    const float tint[3] = {0.5f, 0.25f, 0};
    for (int i = 0; i < WallGrid::kRows; ++i)
        for (int j = 0; j < WallGrid::kColumns; ++j) {
            // The cell's centre in sky cells.
            const double gx = (j + 0.5) / 4, gy = (i + 0.5) / 4;
            const int h = int(gx), e = int(gy);
            const double fx = gx - h, fy = gy - e;
            for (int c = 0; c < 3; ++c) {
                const double expected = (1 - fy) * ((1 - fx) * skyAt(sky, e, h, c) + fx * skyAt(sky, e, h + 1, c)) +
                                        fy * ((1 - fx) * skyAt(sky, e + 1, h, c) + fx * skyAt(sky, e + 1, h + 1, c));
                const std::size_t k = (std::size_t(i) * WallGrid::kColumns + j) * 3 + c;
                ASSERT_NEAR(clear.rgb[k], expected, 1e-5 * (1 + expected)) << i << "," << j << "," << c;
                ASSERT_NEAR(tinted.rgb[k], tint[c] * clear.rgb[k], 1e-6 * (1 + expected));
            }
        }
}

TEST(WallLightGrid, WithoutGlassItIsEmptyAndDark) {
    const WallLight light(Transmission{}, WallLight::sky(150));
    EXPECT_TRUE(light.rgb.empty());
    EXPECT_EQ(light.sampleSoft(800, 500), (Rgb32{0, 0, 0}));
}

// >>soft sampler

TEST(SampleSoft, ConstantGridFadesByFifthsAtTheEdges) {
    const float v[3] = {0.3f, 0.65f, 0.9f};
    const auto grid = constantGrid<Transmission>(v[0], v[1], v[2]);
    struct Case {
        double x, y;
        int taps;  // how many of the five taps fall inside
    };
    constexpr Case kCases[] = {
        {800, 500, 5},     {8.25, 8.25, 5}, {1591.74, 991.74, 5}, {8.25, 991.74, 5}, {8.2, 500, 4},
        {1591.75, 500, 4}, {800, 8.2, 4},   {800, 991.75, 4},     {8.2, 8.2, 3},     {0, 500, 1},
        {800, 0, 1},       {0, 0, 0},       {1600, 1000, 0},      {-50, 500, 0},     {800, 1200, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const Rgb32 s = grid.sampleSoft(c.x, c.y);
        for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(s[std::size_t(ch)], v[ch] * float(c.taps) / 5.0f);
    }
}

TEST(SampleSoft, InterpolatesBetweenCellCentres) {
    // Red counts columns, green rows: in the interior the five taps average
    // back to the grid coordinate of the point itself.
    Transmission grid;
    grid.rgb.resize(WallGrid::kFloats);
    for (int i = 0; i < WallGrid::kRows; ++i)
        for (int j = 0; j < WallGrid::kColumns; ++j) {
            grid.rgb[(std::size_t(i) * WallGrid::kColumns + j) * 3] = float(j);
            grid.rgb[(std::size_t(i) * WallGrid::kColumns + j) * 3 + 1] = float(i);
        }
    for (auto [x, y] : {std::pair{100.0, 200.0}, {123.4, 567.8}, {1500.1, 20.3}, {9.0, 990.0}}) {
        const Rgb32 s = grid.sampleSoft(x, y);
        EXPECT_NEAR(s[0], x / 2.5 - 0.5, 1e-3) << x;
        EXPECT_NEAR(s[1], y / 2.5 - 0.5, 1e-3) << y;
        EXPECT_EQ(s[2], 0.0f);
    }
}

// >>transmission

RgbaImage blankImage(int w, int h) {
    return RgbaImage{w, h, PageVector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4, 0)};
}

void fill(RgbaImage& image, int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
}

Rgb32 cell(const Transmission& t, int j, int i) {
    const float* p = t.rgb.data() + (std::size_t(i) * WallGrid::kColumns + j) * 3;
    return {p[0], p[1], p[2]};
}

Rgb32 bytes(int r, int g, int b) { return {float(r / 255.0), float(g / 255.0), float(b / 255.0)}; }

TEST(TransmissionMap, CannotBeMadeFromNothing) {
    const Fit fit = Fit::forView({1440, 900});
    struct Case {
        const char* name;
        RgbaImage image;
        Fit fit;
        double scale;
    };
    RgbaImage shortBytes = blankImage(4, 4);
    shortBytes.bytes.pop_back();
    Fit flat = fit;
    flat.s = 0;
    const Case kCases[] = {
        {"empty image", RgbaImage{}, fit, 1},
        {"no rows", RgbaImage{4, 0, {}}, fit, 1},
        {"bytes missing", shortBytes, fit, 1},
        {"zero scale", blankImage(4, 4), fit, 0},
        {"not a number", blankImage(4, 4), fit, std::nan("")},
        {"flat fit", blankImage(4, 4), flat, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Transmission::make(c.image, c.fit, c.scale).has_value());
    }
}

// A view in which four image pixels each way make one cell: s * scale = 1.6.
// The view's top-left corner is cell (20, 10).
struct AlignedView : testing::Test {
    static constexpr double kScale = 2;
    const Fit fit{{1200, 760}, 0.8, -40, -20};
    RgbaImage image = blankImage(2400, 1520);

    // The image pixel at the top left of cell (j, i).
    static int px(int j) { return (j - 20) * 4; }
    static int py(int i) { return (i - 10) * 4; }
};

TEST_F(AlignedView, PixelsLandOnTheirCell) {
    // A lopsided picture: a red cell, a green L of three cells, a blue block
    // half a cell wide. Anything flipped or shifted shows.
    fill(image, px(100), py(50), px(101), py(51), 255, 0, 0);
    fill(image, px(300), py(200), px(301), py(203), 0, 200, 0);
    fill(image, px(301), py(202), px(302), py(203), 0, 200, 0);
    fill(image, px(500), py(300), px(500) + 2, py(301), 0, 0, 200);
    const auto t = Transmission::make(image, fit, kScale);
    ASSERT_TRUE(t.has_value());
    ASSERT_EQ(t->rgb.size(), WallGrid::kFloats);

    EXPECT_EQ(cell(*t, 100, 50), bytes(255, 0, 0));
    EXPECT_EQ(cell(*t, 300, 200), bytes(0, 200, 0));
    EXPECT_EQ(cell(*t, 300, 202), bytes(0, 200, 0));
    EXPECT_EQ(cell(*t, 301, 202), bytes(0, 200, 0));
    EXPECT_EQ(cell(*t, 301, 200), bytes(0, 0, 0));
    EXPECT_EQ(cell(*t, 500, 300), bytes(0, 0, 100));  // half covered
    float lit = 0;
    for (float v : t->rgb) lit += v;
    EXPECT_NEAR(lit, (255 + 4 * 200 + 100) / 255.0, 1e-4);  // nothing anywhere else

    // Reference point (x, y) sits on cell (0.4x, 0.4y): the red cell is the
    // light around reference (251.25, 126.25).
    const Rgb32 around = t->sampleSoft(251.25, 126.25);
    EXPECT_FLOAT_EQ(around[0], 0.2f);
    EXPECT_EQ(t->sampleSoft(1600 - 251.25, 126.25), (Rgb32{0, 0, 0}));
    EXPECT_EQ(t->sampleSoft(251.25, 1000 - 126.25), (Rgb32{0, 0, 0}));
}

TEST_F(AlignedView, PartialGlassLeavesTheRestDark) {
    // Glass over the left half of the image only; the view covers cells 20
    // to 619 across and 10 to 389 down.
    fill(image, 0, 0, 1200, 1520, 90, 180, 30);
    const auto t = Transmission::make(image, fit, kScale);
    ASSERT_TRUE(t.has_value());
    for (int i = 0; i < WallGrid::kRows; ++i)
        for (int j = 0; j < WallGrid::kColumns; ++j) {
            const bool glass = j >= 20 && j < 320 && i >= 10 && i < 390;
            ASSERT_EQ(cell(*t, j, i), glass ? bytes(90, 180, 30) : bytes(0, 0, 0)) << j << "," << i;
        }
}

TEST(TransmissionMap, ViewOfAnyFitCoversItsPartOfTheWorld) {
    // A 1440 x 900 view at two pixels per point; reference (x, y) of the
    // view is at view point (ox + s x, oy + s y) from the top left.
    const double scale = 2;
    const Fit fit = Fit::forView({1440, 900});
    RgbaImage image = blankImage(2880, 1800);
    fill(image, 0, 0, 2880, 1800, 200, 100, 50);
    const auto t = Transmission::make(image, fit, scale);
    ASSERT_TRUE(t.has_value());
    const double left = 0.4 * (-fit.ox / fit.s), right = 0.4 * ((1440 - fit.ox) / fit.s);
    const double top = 0.4 * (-fit.oy / fit.s), bottom = 0.4 * ((900 - fit.oy) / fit.s);
    int inside = 0;
    for (int i = 0; i < WallGrid::kRows; ++i)
        for (int j = 0; j < WallGrid::kColumns; ++j) {
            const Rgb32 v = cell(*t, j, i);
            if (j >= std::ceil(left) && j + 1 <= std::floor(right) && i >= std::ceil(top) &&
                i + 1 <= std::floor(bottom)) {
                ASSERT_EQ(v, bytes(200, 100, 50)) << j << "," << i;
                ++inside;
            } else if (j + 1 <= left || j >= right || i + 1 <= top || i >= bottom) {
                ASSERT_EQ(v, bytes(0, 0, 0)) << j << "," << i;
            } else {
                // An edge cell: partly covered, never more than the glass.
                ASSERT_LE(v[0], bytes(200, 0, 0)[0]) << j << "," << i;
            }
        }
    EXPECT_GT(inside, 200000);
}

TEST(TransmissionMap, SmallImageIsEnlarged) {
    // A low-resolution glass: 144 x 90 pixels for the 1440 x 900 view. The
    // top-left and bottom-right quarter pixels mark the corners.
    const Fit fit = Fit::forView({1440, 900});
    RgbaImage image = blankImage(144, 90);
    fill(image, 0, 0, 72, 45, 255, 0, 0);
    fill(image, 72, 45, 144, 90, 0, 0, 255);
    const auto t = Transmission::make(image, fit, 0.1);
    ASSERT_TRUE(t.has_value());
    // Reference (400, 300) is in the top-left quarter of the view, (1200, 700)
    // in the bottom-right one.
    EXPECT_EQ(cell(*t, 160, 120), bytes(255, 0, 0));
    EXPECT_EQ(cell(*t, 480, 280), bytes(0, 0, 255));
    EXPECT_EQ(cell(*t, 480, 120), bytes(0, 0, 0));
}

}  // namespace
}  // namespace orielux
