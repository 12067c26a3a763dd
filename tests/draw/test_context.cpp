// SPDX-License-Identifier: MIT
// The drawing layer against pixels worked out by hand on tiny bitmaps.
//
// Sections:
//   >>bitmaps             making bitmaps, and the sizes refused
//   >>paths and blends    spaces, fill rules, clips, blend modes, gradients
//   >>images              images drawn, stretched and grey
//   >>grey bitmaps        the one-channel bitmap
//   >>strokes and state   strokes, saved state, transforms
//   >>fit transform       the reference world placed on the pixels

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/fit.h"
#include "draw/context.h"
#include "draw/fit_transform.h"

namespace orielux {
namespace {

using Rgba = std::array<int, 4>;

Rgba at(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

int byteOf(double v) { return int(std::lround(v * 255)); }

void expectNear(const Rgba& got, const Rgba& want, int tolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

Bitmap makeBitmap(int w, int h) {
    auto bitmap = Bitmap::create(w, h);
    EXPECT_TRUE(bitmap.has_value());
    return std::move(*bitmap);
}

// A context whose user space is the picture's own: origin at the top left of
// the bitmap, y down, one unit per pixel, as the painters set it up.
void flip(Context& context, int height) { context.concat({1, 0, 0, -1, 0, double(height)}); }

// >>bitmaps

TEST(Bitmap, StartsTransparentAndRejectsUnusableSizes) {
    auto bitmap = Bitmap::create(3, 2);
    ASSERT_TRUE(bitmap);
    RgbaImage image = bitmap->image();
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    for (auto byte : image.bytes) EXPECT_EQ(byte, 0);

    struct Case {
        int w, h;
    };
    constexpr Case kBad[] = {{0, 5}, {5, 0}, {-1, 5}, {0, 0}, {1 << 20, 1 << 20}, {std::numeric_limits<int>::max(), 1}};
    for (const auto& c : kBad) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_FALSE(Bitmap::create(c.w, c.h));
        EXPECT_FALSE(GreyBitmap::create(c.w, c.h));
    }
}

// >>paths and blends

TEST(Context, OwnSpaceHasItsOriginAtTheBottomLeft) {
    Bitmap bitmap = makeBitmap(4, 4);
    {
        Context context(bitmap);
        context.setFillColour({1, 0, 0, 1});
        context.fillRect({0, 0, 1, 1});
    }
    RgbaImage image = bitmap.image();
    expectNear(at(image, 0, 3), {255, 0, 0, 255}, 0);
    expectNear(at(image, 0, 0), {0, 0, 0, 0}, 0);
}

TEST(Context, FillRulesOnASelfOverlappingPath) {
    // Two overlapping squares traced the same way round: the overlap winds
    // twice, so non-zero fills it and even-odd leaves it open.
    Path path;
    path.addRect({0, 0, 6, 4});
    path.addRect({2, 0, 6, 4});
    struct Case {
        const char* name;
        FillRule rule;
        int overlap;
    };
    constexpr Case kCases[] = {{"non-zero", FillRule::nonZero, 255}, {"even-odd", FillRule::evenOdd, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = makeBitmap(8, 4);
        {
            Context context(bitmap);
            context.fill(path, c.rule);
        }
        RgbaImage image = bitmap.image();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inOverlap = x >= 2 && x < 6;
                EXPECT_EQ(at(image, x, y)[3], inOverlap ? c.overlap : 255) << x << "," << y;
            }
    }
}

TEST(Context, NestedClipsNarrowAndRestoreWidens) {
    Bitmap bitmap = makeBitmap(8, 8);
    {
        Context context(bitmap);
        flip(context, 8);
        context.clipToRect({0, 0, 6, 6});
        context.save();
        // A ring under even-odd: the square (2..6) minus the square (3..5).
        Path ring;
        ring.addRect({2, 2, 4, 4});
        ring.addRect({3, 3, 2, 2});
        context.clip(ring, FillRule::evenOdd);
        context.setFillColour({1, 0, 0, 1});
        context.fillRect({0, 0, 8, 8});
        context.restore();
        context.setFillColour({0, 0, 1, 1});
        context.fillRect({0, 0, 1, 8});  // only the outer clip applies again
    }
    RgbaImage image = bitmap.image();
    struct Case {
        int x, y;
        Rgba want;
    };
    constexpr Case kCases[] = {
        {2, 2, {255, 0, 0, 255}}, {5, 5, {255, 0, 0, 255}}, {3, 3, {0, 0, 0, 0}},     {4, 4, {0, 0, 0, 0}},
        {6, 2, {0, 0, 0, 0}},     {1, 1, {0, 0, 0, 0}},     {0, 5, {0, 0, 255, 255}}, {0, 6, {0, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        expectNear(at(image, c.x, c.y), c.want, 0);
    }
}

double overlay(double backdrop, double source) {
    return backdrop <= 0.5 ? 2 * backdrop * source : 1 - 2 * (1 - backdrop) * (1 - source);
}

TEST(Context, BlendModesOnKnownColoursAndAlphas) {
    const Colour backdrop{0.2, 0.6, 0.8, 1};
    const Colour source{0.9, 0.4, 0.3, 1};
    struct Case {
        const char* name;
        BlendMode mode;
        double colourAlpha, globalAlpha;
        double (*blend)(double backdrop, double source);
    };
    const Case kCases[] = {
        {"normal", BlendMode::normal, 0.5, 1, [](double, double s) { return s; }},
        {"multiply", BlendMode::multiply, 1, 1, [](double b, double s) { return b * s; }},
        {"multiply half", BlendMode::multiply, 0.8, 0.625, [](double b, double s) { return b * s; }},
        {"overlay", BlendMode::overlay, 1, 1, overlay},
        {"overlay 0.3", BlendMode::overlay, 0.6, 0.5, overlay},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = makeBitmap(2, 1);
        {
            Context context(bitmap);
            context.setFillColour(backdrop);
            context.fillRect({0, 0, 1, 1});  // the right pixel stays transparent
            context.setBlendMode(c.mode);
            context.setAlpha(c.globalAlpha);
            context.setFillColour({source.r, source.g, source.b, c.colourAlpha});
            context.fillRect({0, 0, 2, 1});
        }
        RgbaImage image = bitmap.image();
        const double a = c.colourAlpha * c.globalAlpha;
        auto mix = [&](double b, double s) { return (1 - a) * b + a * c.blend(b, s); };
        expectNear(at(image, 0, 0),
                   {byteOf(mix(backdrop.r, source.r)), byteOf(mix(backdrop.g, source.g)),
                    byteOf(mix(backdrop.b, source.b)), 255},
                   1);
        // Over a transparent backdrop every mode leaves the source itself.
        expectNear(at(image, 1, 0), {byteOf(source.r * a), byteOf(source.g * a), byteOf(source.b * a), byteOf(a)}, 1);
    }
}

TEST(Context, CopyReplacesInsideTheShapeOnly) {
    Bitmap bitmap = makeBitmap(4, 1);
    {
        Context context(bitmap);
        context.setFillColour({0, 1, 0, 1});
        context.fillRect({0, 0, 4, 1});
        context.setBlendMode(BlendMode::copy);
        context.setFillColour({1, 0, 0, 0.5});
        context.fillRect({1, 0, 2, 1});
    }
    RgbaImage image = bitmap.image();
    expectNear(at(image, 0, 0), {0, 255, 0, 255}, 0);
    expectNear(at(image, 1, 0), {128, 0, 0, 128}, 1);
    expectNear(at(image, 2, 0), {128, 0, 0, 128}, 1);
    expectNear(at(image, 3, 0), {0, 255, 0, 255}, 0);
}

TEST(Context, CopyFillOfTheWholeBitmapClearsIt) {
    Bitmap bitmap = makeBitmap(3, 3);
    {
        Context context(bitmap);
        context.setFillColour({1, 1, 1, 1});
        context.fillRect({0, 0, 3, 3});
        context.setBlendMode(BlendMode::copy);
        context.setFillColour({0, 0, 0, 0});
        context.fillRect({0, 0, 3, 3});
    }
    for (auto byte : bitmap.image().bytes) EXPECT_EQ(byte, 0);
}

TEST(Context, LinearGradientWithAndWithoutExtension) {
    // Black to white from x = 2 to x = 8 across ten pixels; pixel i samples
    // the gradient at its centre, t = (i + 0.5 - 2) / 6.
    const GradientStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
    struct Case {
        const char* name;
        bool before, after;
    };
    constexpr Case kCases[] = {
        {"both", true, true}, {"neither", false, false}, {"before", true, false}, {"after", false, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = makeBitmap(10, 2);
        {
            Context context(bitmap);
            context.drawLinearGradient(stops, {2, 0}, {8, 0}, c.before, c.after);
        }
        RgbaImage image = bitmap.image();
        for (int y = 0; y < 2; ++y) {
            for (int x : {0, 1}) expectNear(at(image, x, y), c.before ? Rgba{0, 0, 0, 255} : Rgba{0, 0, 0, 0}, 0);
            for (int x : {8, 9}) expectNear(at(image, x, y), c.after ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 0}, 0);
            for (int x = 2; x < 8; ++x) {
                const int v = byteOf((x + 0.5 - 2) / 6);
                expectNear(at(image, x, y), {v, v, v, 255}, 2);
            }
        }
    }
}

TEST(Context, GradientAlphaAndClip) {
    const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {1, {1, 0, 0, 1}}};
    Bitmap bitmap = makeBitmap(4, 1);
    {
        Context context(bitmap);
        context.clipToRect({1, 0, 2, 1});
        context.setAlpha(0.5);
        context.drawLinearGradient(stops, {0, 0}, {4, 0}, true, true);
    }
    RgbaImage image = bitmap.image();
    expectNear(at(image, 0, 0), {0, 0, 0, 0}, 0);
    expectNear(at(image, 1, 0), {128, 0, 0, 128}, 1);
    expectNear(at(image, 3, 0), {0, 0, 0, 0}, 0);
}

// >>images

// A 3 x 2 image, every pixel different: red, green, blue over white, grey,
// black.
RgbaImage asymmetricImage() {
    RgbaImage image{3, 2, {}};
    const std::uint8_t bytes[] = {255, 0,   0,   255, 0,   255, 0,   255, 0, 0, 255, 255,
                                  255, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0,   255};
    image.bytes.assign(std::begin(bytes), std::end(bytes));
    return image;
}

TEST(Context, ImagesLieWithTheirFirstRowAlongTheGreatestY) {
    const RgbaImage source = asymmetricImage();
    auto image = DrawImage::fromRgba(source);
    ASSERT_TRUE(image);
    struct Case {
        const char* name;
        bool flipped;
        bool upright;
    };
    constexpr Case kCases[] = {
        // y up: the edge of greatest y is the top, the image shows upright.
        {"own space", false, true},
        // y down: the edge of greatest y is the bottom, the image is upside down.
        {"flipped space", true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = makeBitmap(3, 2);
        {
            Context context(bitmap);
            if (c.flipped) flip(context, 2);
            context.drawImage(*image, {0, 0, 3, 2});
        }
        RgbaImage got = bitmap.image();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const int sourceRow = c.upright ? y : 1 - y;
                const std::uint8_t* want = source.pixel(x, sourceRow);
                expectNear(at(got, x, y), {want[0], want[1], want[2], want[3]}, 0);
            }
    }
}

TEST(Context, ImageStretchedIntoARectangleStaysInsideIt) {
    auto image = DrawImage::fromRgba(asymmetricImage());
    ASSERT_TRUE(image);
    Bitmap bitmap = makeBitmap(10, 6);
    {
        Context context(bitmap);
        flip(context, 6);
        context.setAlpha(0.5);
        context.drawImage(*image, {1, 1, 6, 4});  // each image pixel 2 x 2
    }
    RgbaImage got = bitmap.image();
    expectNear(at(got, 0, 0), {0, 0, 0, 0}, 0);
    expectNear(at(got, 7, 4), {0, 0, 0, 0}, 0);
    expectNear(at(got, 1, 4), {128, 0, 0, 128}, 1);      // first row at the bottom: red at the left
    expectNear(at(got, 6, 1), {0, 0, 0, 128}, 1);        // last row at the top: black at the right
    expectNear(at(got, 1, 1), {128, 128, 128, 128}, 1);  // white at the top left
}

TEST(Context, GreyImagesDrawAsGrey) {
    GreyImage grey{2, 1, {0, 255}};
    auto image = DrawImage::fromGrey(grey);
    ASSERT_TRUE(image);
    EXPECT_FALSE(DrawImage::fromGrey(GreyImage{2, 2, {1, 2, 3}}));
    EXPECT_FALSE(DrawImage::fromGrey(GreyImage{0, 0, {}}));

    // Overlaid on a colour, black and white darken and lighten it as grey
    // colours do.
    Bitmap bitmap = makeBitmap(2, 1);
    {
        Context context(bitmap);
        context.setFillColour({0.4, 0.4, 0.4, 1});
        context.fillRect({0, 0, 2, 1});
        context.setBlendMode(BlendMode::overlay);
        context.drawImage(*image, {0, 0, 2, 1});
    }
    RgbaImage got = bitmap.image();
    expectNear(at(got, 0, 0), {0, 0, 0, 255}, 1);
    const int light = byteOf(overlay(0.4, 1.0));
    expectNear(at(got, 1, 0), {light, light, light, 255}, 1);
}

// >>grey bitmaps

TEST(GreyBitmap, BlackWhenMadeWhiteStaysWhite) {
    auto bitmap = GreyBitmap::create(4, 1);
    ASSERT_TRUE(bitmap);
    for (auto byte : bitmap->image().bytes) EXPECT_EQ(byte, 0);
    {
        Context context(*bitmap);
        context.setFillColour(Colour::grey(1));
        context.fillRect({0, 0, 4, 1});
        context.setFillColour(Colour::grey(0));
        context.fillRect({0, 0, 1, 1});
        context.setFillColour(Colour::grey(0, 0.5));
        context.fillRect({1, 0, 1, 1});
        context.setBlendMode(BlendMode::multiply);
        context.setFillColour(Colour::grey(0.5));
        context.fillRect({2, 0, 1, 1});
    }
    GreyImage image = bitmap->image();
    EXPECT_EQ(image.at(0, 0), 0);
    EXPECT_NEAR(image.at(1, 0), 128, 1);
    EXPECT_NEAR(image.at(2, 0), 128, 1);
    EXPECT_EQ(image.at(3, 0), 255);
}

// >>strokes and state

TEST(Context, StrokesAreCentredOnThePath) {
    Bitmap bitmap = makeBitmap(6, 3);
    {
        Context context(bitmap);
        flip(context, 3);
        context.setLineWidth(2);
        context.setStrokeColour({0, 0, 1, 1});
        Path line;
        line.moveTo({0, 1});
        line.lineTo({6, 1});  // covers y 0 to 2
        context.stroke(line);
    }
    RgbaImage image = bitmap.image();
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(at(image, x, 0)[3], 255);
        EXPECT_EQ(at(image, x, 1)[3], 255);
        EXPECT_EQ(at(image, x, 2)[3], 0);
    }
}

TEST(Context, SaveRestoreCoversTheWholeState) {
    Bitmap bitmap = makeBitmap(2, 1);
    {
        Context context(bitmap);
        context.setFillColour({1, 0, 0, 1});
        context.save();
        context.setFillColour({0, 1, 0, 1});
        context.setAlpha(0.25);
        context.setBlendMode(BlendMode::copy);
        context.translate(1, 0);
        context.clipToRect({0, 0, 1, 1});
        context.restore();
        EXPECT_EQ(context.transform(), Affine::identity());
        context.fillRect({0, 0, 2, 1});
    }
    RgbaImage image = bitmap.image();
    expectNear(at(image, 0, 0), {255, 0, 0, 255}, 0);
    expectNear(at(image, 1, 0), {255, 0, 0, 255}, 0);
}

TEST(Context, ASingularTransformShowsNothingUntilRestored) {
    Bitmap bitmap = makeBitmap(2, 1);
    {
        Context context(bitmap);
        context.save();
        context.concat(Affine::scaling(0, 1));
        context.fillRect({0, 0, 2, 1});
        context.restore();
        context.fillRect({0, 0, 1, 1});
    }
    RgbaImage image = bitmap.image();
    EXPECT_EQ(at(image, 0, 0)[3], 255);
    EXPECT_EQ(at(image, 1, 0)[3], 0);
}

TEST(Context, TransformIsReportedInTheOwnSpace) {
    Bitmap bitmap = makeBitmap(5, 7);
    Context context(bitmap);
    const Affine t{2, 0, 0, -3, 4, 5};
    context.concat(t);
    context.rotate(0);
    context.translate(1, 1);
    const Affine want = t.after(Affine::translation(1, 1));
    const Affine got = context.transform();
    EXPECT_NEAR(got.a, want.a, 1e-12);
    EXPECT_NEAR(got.d, want.d, 1e-12);
    EXPECT_NEAR(got.tx, want.tx, 1e-12);
    EXPECT_NEAR(got.ty, want.ty, 1e-12);
}

// >>fit transform

TEST(FitTransform, PlacesAReferencePointOnItsPixel) {
    // A 160 x 100 view at two pixels per point: s = 0.106, ox = -4.8, oy = -3.
    const Fit fit = Fit::forView({160, 100});
    const double k = 2;
    Bitmap bitmap = makeBitmap(320, 200);
    // The pixel whose top-left corner is (column 203, row 57): its corners in
    // reference units by the fit's inverse, x = (X - ox) / s and
    // y = 1000 - (Y - oy) / s, with X, Y in points from the bottom left.
    const int column = 203, row = 57;
    auto refX = [&](double px) { return (px / k - fit.ox) / fit.s; };
    auto refY = [&](double pyFromBottom) { return 1000 - (pyFromBottom / k - fit.oy) / fit.s; };
    const double x0 = refX(column), x1 = refX(column + 1);
    const double yTop = refY(200 - row), yBottom = refY(200 - row - 1);
    {
        Context context(bitmap);
        context.concat(fitTransform(fit, k));
        context.setFillColour({1, 1, 1, 1});
        context.fillRect({x0, yTop, x1 - x0, yBottom - yTop});
    }
    RgbaImage image = bitmap.image();
    EXPECT_GE(at(image, column, row)[3], 254);
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        EXPECT_LE(at(image, column + dx, row + dy)[3], 1) << dx << "," << dy;
}

}  // namespace
}  // namespace orielux
