// SPDX-License-Identifier: MIT
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gpu/canvas.h"
#include "support/gpu_test.h"

namespace orielux::test {
namespace {

// A 40 x 25 drawable of a 40 x 25 point view, shafts traced at the same size,
// so every picture pixel reads one shafts texel at its centre. With no wall
// and no glass shown, haze thickness 1 and no vignette, the picture is the
// shafts times their gain over black: 1.37 x beam.x x the cross-faded image.
class CanvasTest : public GpuTest {
protected:
    static constexpr int kWidth = 40, kHeight = 25;
    static constexpr std::array<int, 2> kRaySize = {kWidth, kHeight};

    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
        ASSERT_TRUE(canvas) << device->lastShaderLog();
        drawable = device->makeTexture(PixelFormat::bgra8Unorm, kWidth, kHeight);
        ASSERT_TRUE(drawable);
        canvas->store().placeForTest(PictureImage::sky, 0, whiteSky(*device));
        canvas->store().placeForTest(PictureImage::rays, 0, glass(255));
        u = viewUniforms(kWidth, kHeight);
        u.beam = {0.5f, 0, 0, 0};
        u.hazeMix = {0, 0, 1, 0};
        u.rays = {800, 500, 0.0003f, 0.04f};
        u.raysMix = {1, 0, 1, 32};
        u.raysCam = {1500, 800, 500, 0};
        u.rayLum = {1, 0, 0, 0};
    }

    std::shared_ptr<Texture> glass(std::uint8_t grey) {
        return PictureStore::texture(solidImage(160, 100, {grey, grey, grey, 255}), *device,
                                     PixelFormat::rgba8Unorm_srgb);
    }

    void frame(bool trace, float latestShare, std::span<const MoteInstance> motes = {},
               std::array<int, 2> raySize = kRaySize) {
        run([&](CommandBuffer& commandBuffer) {
            canvas->encode(*drawable, u, motes, raySize, trace, latestShare, commandBuffer);
        });
    }

    // The picture expected from shafts images: latest with weight 1 - share
    // of the previous one.
    void expectShafts(const std::vector<float>& latest, const std::vector<float>& previous, float previousShare) {
        const auto out = drawable->readFloats();
        ASSERT_EQ(out.size(), latest.size());
        for (std::size_t i = 0; i < out.size(); i += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                float s = latest[i + c];
                if (previousShare > 0) s = s + (previous[i + c] - s) * previousShare;
                ASSERT_NEAR(out[i + c], 1.37f * 0.5f * s, 1.5f / 255) << "texel " << i / 4 << " channel " << c;
            }
            ASSERT_EQ(out[i + 3], 1.0f);
        }
    }

    std::shared_ptr<Canvas> canvas;
    std::shared_ptr<Texture> drawable;
    Uniforms u;
};

TEST_F(CanvasTest, TracesAlternateAndCrossFade) {
    // First trace: image 1, nothing to fade from whatever the share says.
    frame(true, 1.0f / 3);
    EXPECT_EQ(canvas->latestShafts(), 1);
    EXPECT_EQ(canvas->tracings(), 1);
    ASSERT_TRUE(canvas->shaftsImage(1));
    EXPECT_FALSE(canvas->shaftsImage(0));
    EXPECT_EQ(canvas->shaftsImage(1)->width(), kWidth);
    EXPECT_EQ(canvas->shaftsImage(1)->height(), kHeight);
    EXPECT_EQ(canvas->shaftsImage(1)->format(), PixelFormat::rgba16Float);
    const auto first = canvas->shaftsImage(1)->readFloats();
    EXPECT_GT(first[0], 0.05f);
    expectShafts(first, {}, 0);

    // Second trace through darker glass writes image 0; a share of 1/3 shows
    // the first image with weight 2/3.
    canvas->store().placeForTest(PictureImage::rays, 0, glass(90));
    frame(true, 1.0f / 3);
    EXPECT_EQ(canvas->latestShafts(), 0);
    EXPECT_EQ(canvas->tracings(), 2);
    ASSERT_TRUE(canvas->shaftsImage(0));
    const auto second = canvas->shaftsImage(0)->readFloats();
    EXPECT_LT(second[0], 0.5f * first[0]);
    expectShafts(second, first, 2.0f / 3);

    // A share of 1: the newest image alone.
    frame(false, 1);
    EXPECT_EQ(canvas->tracings(), 2);
    expectShafts(second, first, 0);
}

TEST_F(CanvasTest, NothingIsTracedWithoutGainGlassOrSky) {
    struct Case {
        const char* name;
        std::function<void(Canvas&, Uniforms&, bool&)> change;
    };
    const Case kCases[] = {
        {"not asked", [](Canvas&, Uniforms&, bool& trace) { trace = false; }},
        {"beam.x 0", [](Canvas&, Uniforms& u, bool&) { u.beam.x = 0; }},
        {"no glass for the shafts",
         [](Canvas& c, Uniforms&, bool&) { c.store().placeForTest(PictureImage::rays, 0, nullptr); }},
        {"no sky map", [](Canvas& c, Uniforms&, bool&) { c.store().placeForTest(PictureImage::sky, 0, nullptr); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bool trace = true;
        c.change(*canvas, u, trace);
        frame(trace, 1);
        EXPECT_EQ(canvas->tracings(), 0);
        EXPECT_EQ(canvas->latestShafts(), 0);
        EXPECT_FALSE(canvas->shaftsImage(0) || canvas->shaftsImage(1));
    }
    // The second entry of rays alone is enough.
    SetUp();
    canvas->store().placeForTest(PictureImage::rays, 0, nullptr);
    canvas->store().placeForTest(PictureImage::rays, 1, glass(200));
    u.raysMix = {0, 1, 1, 32};
    frame(true, 1);
    EXPECT_EQ(canvas->tracings(), 1);
}

TEST_F(CanvasTest, ANewRaySizeReplacesOnlyTheImageBeingWritten) {
    frame(true, 1);
    frame(true, 1, {}, {20, 12});
    ASSERT_TRUE(canvas->shaftsImage(0) && canvas->shaftsImage(1));
    EXPECT_EQ(canvas->shaftsImage(0)->width(), 20);
    EXPECT_EQ(canvas->shaftsImage(0)->height(), 12);
    EXPECT_EQ(canvas->shaftsImage(1)->width(), kWidth);
    const Texture* kept = canvas->shaftsImage(0);
    frame(true, 1, {}, {20, 12});
    frame(true, 1, {}, {20, 12});
    EXPECT_EQ(canvas->shaftsImage(0), kept);  // reused while the size holds
    EXPECT_EQ(canvas->shaftsImage(1)->width(), 20);
}

TEST_F(CanvasTest, FailedPiecesDropOnlyThemselves) {
    // No shafts target: no trace, and the next frame tries again.
    failNextGpuCreations(GpuCreation::texture, 1);
    frame(true, 1);
    EXPECT_EQ(canvas->tracings(), 0);
    EXPECT_FALSE(canvas->shaftsImage(1));
    frame(true, 1);
    EXPECT_EQ(canvas->tracings(), 1);

    // No main pass: the drawable keeps what it had.
    const std::vector<std::uint8_t> before(std::size_t(kWidth * kHeight * 4), 77);
    ASSERT_TRUE(drawable->replace(before, kWidth * 4));
    failNextGpuCreations(GpuCreation::renderPass, 1);
    frame(false, 1);
    EXPECT_EQ(drawable->readBytes(), before);

    // Below full resolution, no texture for the smaller picture: the shafts
    // are traced but no picture is drawn (its uniforms are in the smaller
    // texture's pixels); the next frame makes it.
    FrameRecord lower;
    lower.uniforms = u;
    lower.uniforms.size = {20, 12};
    lower.shaftsSize = kRaySize;
    lower.trace = true;
    lower.latestShare = 1;
    lower.reduced = std::array<int, 2>{20, 12};
    const int tracings = canvas->tracings();
    failNextGpuCreations(GpuCreation::texture, 1);
    run([&](CommandBuffer& commandBuffer) { canvas->encode(*drawable, lower, commandBuffer); });
    EXPECT_EQ(canvas->tracings(), tracings + 1);
    EXPECT_EQ(drawable->readBytes(), before);
    run([&](CommandBuffer& commandBuffer) { canvas->encode(*drawable, lower, commandBuffer); });
    EXPECT_EQ(canvas->tracings(), tracings + 2);
    EXPECT_NE(drawable->readBytes(), before);

    // No mote buffer: the picture without dust.
    const MoteInstance mote{{20.5f, 12.5f, 6, 1}, {1, 1, 1, 0.5f}, {0.5f, 0, 0, 0}};
    u.beam = {};
    failNextGpuCreations(GpuCreation::buffer, 1);
    frame(false, 1, std::span(&mote, 1));
    const auto bytes = drawable->readBytes();
    for (std::size_t i = 0; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], 0) << "texel " << i / 4;
}

// Dust adds its colour onto the picture and leaves the drawable's alpha.
TEST_F(CanvasTest, MotesAddColourAndKeepAlpha) {
    canvas->store().placeForTest(
        PictureImage::stone, 0,
        PictureStore::texture(solidImage(kWidth, kHeight, {51, 51, 51, 255}), *device, PixelFormat::rgba8Unorm));
    u.beam = {};
    // Centred on pixel (14, 6), near the top left: 6 px half side, core to 0.4, 0.5 at its edge.
    const MoteInstance mote{{14.5f, 6.5f, 6, 0.8f}, {0.5f, 0.25f, 0.125f, 0.4f}, {0.5f, 0, 0, 0}};
    struct Case {
        const char* name;
        int x, y;
        float opacity;  // of the disc at that pixel
    };
    const Case kCases[] = {
        {"centre", 14, 6, 1},
        {"inside the core", 15, 6, 1 - 0.5f * (1.0f / 6) / 0.4f},    // d = 1/6
        {"half way out", 17, 6, 0.5f * (1 - (0.5f - 0.4f) / 0.6f)},  // d = 0.5, past the core
        {"half way up", 14, 6 - 3, 0.5f * (1 - (0.5f - 0.4f) / 0.6f)},
        {"quad corner", 14 + 5, 6 + 5, 0},  // d = 1.3: beyond the rim
        {"outside the quad", 30, 20, 0},
        {"mirror below", 14, 25 - 1 - 6, 0},  // the mote is at the top, not the bottom
    };
    const MoteInstance motes[] = {mote, mote};
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        frame(false, 1, std::span(motes, std::size_t(count)));
        const auto out = drawable->readFloats();
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            const float a = c.opacity * 0.8f * float(count);
            EXPECT_NEAR(channel(out, kWidth, c.x, c.y, 0), 0.2f + 0.5f * a, 1.0f / 255);
            EXPECT_NEAR(channel(out, kWidth, c.x, c.y, 1), 0.2f + 0.25f * a, 1.0f / 255);
            EXPECT_NEAR(channel(out, kWidth, c.x, c.y, 2), 0.2f + 0.125f * a, 1.0f / 255);
        }
        for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 1.0f);
    }
}

// A frame whose wall is drawn from what the last frame's was reads it from
// an image settled under each light map it mixes, drawn once while that
// holds; anything else the wall reads changing draws it afresh. Every frame
// has the whole program's pixels.
TEST_F(CanvasTest, AWallThatHoldsIsSettledOnceForEachLightMap) {
    PictureStore& store = canvas->store();
    auto image = [&](int width, int height, int seed) {
        return PictureStore::texture(paintedImage(width, height,
                                                  [seed](int x, int y) {
                                                      return std::array<std::uint8_t, 4>{
                                                          std::uint8_t(40 + 5 * x + seed), std::uint8_t(90 + 6 * y),
                                                          std::uint8_t(200 - 3 * x - seed), std::uint8_t(140 + 4 * y)};
                                                  }),
                                     *device, PixelFormat::rgba8Unorm);
    };
    store.placeForTest(PictureImage::stone, 0, image(kWidth, kHeight, 0));
    store.placeForTest(PictureImage::glass, 0, image(kWidth, kHeight, 9));
    store.placeForTest(PictureImage::bloom, 0, image(5, 3, 20));
    store.placeForTest(PictureImage::blaze, 0, image(20, 12, 30));
    // Light maps a second apart differ by a few levels: the settled walls'
    // mix is then within a level of the wall under the light maps' mix.
    auto lightMap = [](int seed) {
        return paintedImage(8, 5, [seed](int x, int y) {
            return std::array<std::uint8_t, 4>{std::uint8_t(150 + 9 * x + seed), std::uint8_t(120 + 12 * y + seed),
                                               std::uint8_t(100 + 4 * x + 5 * y), 255};
        });
    };
    store.placeForTest(PictureImage::light, 0, PictureStore::texture(lightMap(0), *device, PixelFormat::rgba8Unorm));
    store.placeForTest(PictureImage::light, 1, PictureStore::texture(lightMap(2), *device, PixelFormat::rgba8Unorm));
    u.pane = u.blaze = u.bloom = {1, 0, 0, 0};
    u.lightMix = 0.25f;
    auto whole = device->makeTexture(PixelFormat::bgra8Unorm, kWidth, kHeight);
    ASSERT_TRUE(whole);

    // Draws a frame, and the same with the whole program: the variant drawn.
    auto draw = [&] {
        frame(false, 1);
        const unsigned variant = canvas->lastPictureVariant();
        canvas->useWholeProgram(true);
        run([&](CommandBuffer& commandBuffer) { canvas->encode(*whole, u, {}, kRaySize, false, 1, commandBuffer); });
        canvas->useWholeProgram(false);
        const auto lean = drawable->readBytes(), reference = whole->readBytes();
        int largest = 0;
        for (std::size_t i = 0; i < lean.size(); ++i)
            largest = std::max(largest, std::abs(int(lean[i]) - int(reference[i])));
        EXPECT_LE(largest, 1);
        return variant;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool settled;   // the frame reads the settled wall
        int settlings;  // settled walls drawn by then
    };
    const RgbaImage newer = lightMap(4);
    const Step kSteps[] = {
        {"the first frame", [] {}, false, 0},
        {"the same again, with no image to settle into", [] { failNextGpuCreations(GpuCreation::texture, 1); }, false,
         0},
        {"the same again: both light maps settled", [] {}, true, 2},
        {"the light maps' mix moves", [&] { u.lightMix = 0.75f; }, true, 2},
        {"the shafts' weight and the curtain move", [&] { u.beam.x = 0.3f, u.curtain = 0.2f; }, true, 2},
        {"a new light map: only it is settled", [&] { store.newLightMap(newer.bytes, 8, 5, false); }, true, 3},
        {"a new glass", [&] { store.placeForTest(PictureImage::glass, 0, image(kWidth, kHeight, 17)); }, false, 3},
        {"it holds", [] {}, true, 5},
        {"the pane's weight moves", [&] { u.pane.x = 0.9f; }, false, 5},
        {"and again", [&] { u.pane.x = 0.8f; }, false, 5},
        {"it holds at one light map", [&] { u.lightMix = 1; }, true, 6},
        {"the night falls", [&] { u.night.x = 0.5f; }, false, 6},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        step.change();
        const unsigned variant = draw();
        EXPECT_EQ((variant & kSettled) != 0, step.settled);
        EXPECT_EQ(canvas->settlings(), step.settlings);
    }
}

// The lamp's shafts are drawn on their own and each trace adds them to the
// rest: while no passer-by casts a shadow they do not move, and are drawn
// once until anything they are drawn from changes. Every trace has the
// whole program's shafts.
TEST_F(CanvasTest, TheLampsShaftsAreKeptWhileNothingTheyAreMadeOfMoves) {
    u.lampSpot = {800, 985, 380, 1};
    u.lampColour = {1, 0.7f, 0.42f, 0.01f};
    u.lampAir = {30, 1.5f, 230, 0.35f};
    // Traces the shafts, then the same with the whole program: whether the
    // first kept the lamp's.
    auto traceBoth = [&] {
        frame(true, 1);
        const bool kept = canvas->lastRaysVariant() & kLampKept;
        const auto lean = canvas->shaftsImage(canvas->latestShafts())->readFloats();
        canvas->useWholeProgram(true);
        frame(true, 1);
        canvas->useWholeProgram(false);
        const auto whole = canvas->shaftsImage(canvas->latestShafts())->readFloats();
        float largest = 0;
        for (std::size_t i = 0; i < lean.size(); ++i) largest = std::max(largest, std::fabs(lean[i] - whole[i]));
        EXPECT_LE(largest, 1.0f / 255);
        return kept;
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        bool kept;
        int drawings;  // the lamp's shafts drawn on their own by then
    };
    const Step kSteps[] = {
        {"the first trace draws them", [] {}, true, 1},
        {"the sun moves: kept", [&] { u.rays.x += 60, u.rayLum.x = 0.5f; }, true, 1},
        {"a passer-by: drawn every trace",
         [&] {
             u.shadow = {800, 600, 1, 0.9f};
         },
         true, 2},
        {"walking on", [&] { u.shadow.x += 30; }, true, 3},
        {"gone again: drawn once more", [&] { u.shadow = {}; }, true, 4},
        {"and kept", [] {}, true, 4},
        {"the lamp dims: drawn again", [&] { u.lampColour.x = 0.8f; }, true, 5},
        {"new glass: drawn again", [&] { canvas->store().placeForTest(PictureImage::rays, 0, glass(120)); }, true, 6},
        {"no image for them: traced with the lamp",
         [&] {
             u.lampColour.x = 0.7f;
             failNextGpuCreations(GpuCreation::renderPass, 1);
         },
         false, 6},
        {"the lamp off", [&] { u.lampColour.w = 0; }, false, 6},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(traceBoth(), step.kept);
        EXPECT_EQ(canvas->lampDrawings(), step.drawings);
    }
}

TEST_F(CanvasTest, NoCanvasWithoutProgramPipelinesOrBlank) {
    EXPECT_FALSE(Canvas::create(device, PixelFormat::bgra8Unorm, "this is not a shader program"));
    std::string broken(shaderSource());
    broken.replace(broken.find("vec4 picture(Plain plain) {"), 27, "vec4 picture(Plain plain) { undefinedCall();");
    EXPECT_FALSE(Canvas::create(device, PixelFormat::bgra8Unorm, broken));

    struct Case {
        const char* name;
        GpuCreation refused;
    };
    const Case kCases[] = {{"function", GpuCreation::function},
                           {"pipeline", GpuCreation::pipeline},
                           {"blank texture", GpuCreation::texture}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        failNextGpuCreations(c.refused, 1);
        EXPECT_FALSE(Canvas::create(device, PixelFormat::bgra8Unorm));
        failNextGpuCreations(c.refused, 0);
    }
    EXPECT_FALSE(Canvas::create(nullptr, PixelFormat::bgra8Unorm));
    EXPECT_TRUE(Canvas::create(device, PixelFormat::bgra8Unorm));
    // Without the pipelines that settle the wall, cross-fade the shafts once
    // a frame and keep the lamp's shafts, frames draw them themselves.
    failNextGpuCreations(GpuCreation::pipeline, 3, 3);
    EXPECT_TRUE(Canvas::create(device, PixelFormat::bgra8Unorm));
    EXPECT_EQ(pendingGpuRefusals(GpuCreation::pipeline), 0);
}

}  // namespace
}  // namespace orielux::test
