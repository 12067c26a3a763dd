// SPDX-License-Identifier: MIT
#include <cmath>
#include <functional>
#include <string>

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
        canvas->texturesForTest().sky = whiteSky(*device);
        canvas->texturesForTest().rays[0] = glass(255);
        u = viewUniforms(kWidth, kHeight);
        u.beam = {0.5f, 0, 0, 0};
        u.hazeMix = {0, 0, 1, 0};
        u.rays = {800, 500, 0.0003f, 0.04f};
        u.raysMix = {1, 0, 1, 32};
        u.raysCam = {1500, 800, 500, 0};
        u.rayLum = {1, 0, 0, 0};
    }

    std::shared_ptr<Texture> glass(std::uint8_t grey) {
        return Canvas::texture(solidImage(160, 100, {grey, grey, grey, 255}), *device, PixelFormat::rgba8Unorm_srgb);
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
    EXPECT_EQ(canvas->textures().latest, 1);
    EXPECT_EQ(canvas->textures().tracings, 1);
    ASSERT_TRUE(canvas->textures().rayTargets[1]);
    EXPECT_FALSE(canvas->textures().rayTargets[0]);
    EXPECT_EQ(canvas->textures().rayTargets[1]->width(), kWidth);
    EXPECT_EQ(canvas->textures().rayTargets[1]->height(), kHeight);
    EXPECT_EQ(canvas->textures().rayTargets[1]->format(), PixelFormat::rgba16Float);
    const auto first = canvas->textures().rayTargets[1]->readFloats();
    EXPECT_GT(first[0], 0.05f);
    expectShafts(first, {}, 0);

    // Second trace through darker glass writes image 0; a share of 1/3 shows
    // the first image with weight 2/3.
    canvas->texturesForTest().rays[0] = glass(90);
    frame(true, 1.0f / 3);
    EXPECT_EQ(canvas->textures().latest, 0);
    EXPECT_EQ(canvas->textures().tracings, 2);
    ASSERT_TRUE(canvas->textures().rayTargets[0]);
    const auto second = canvas->textures().rayTargets[0]->readFloats();
    EXPECT_LT(second[0], 0.5f * first[0]);
    expectShafts(second, first, 2.0f / 3);

    // A share of 1: the newest image alone.
    frame(false, 1);
    EXPECT_EQ(canvas->textures().tracings, 2);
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
        {"no glass for the shafts", [](Canvas& c, Uniforms&, bool&) { c.texturesForTest().rays = {}; }},
        {"no sky map", [](Canvas& c, Uniforms&, bool&) { c.texturesForTest().sky = nullptr; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bool trace = true;
        c.change(*canvas, u, trace);
        frame(trace, 1);
        EXPECT_EQ(canvas->textures().tracings, 0);
        EXPECT_EQ(canvas->textures().latest, 0);
        EXPECT_FALSE(canvas->textures().rayTargets[0] || canvas->textures().rayTargets[1]);
    }
    // The second entry of rays alone is enough.
    SetUp();
    canvas->texturesForTest().rays = {nullptr, glass(200)};
    u.raysMix = {0, 1, 1, 32};
    frame(true, 1);
    EXPECT_EQ(canvas->textures().tracings, 1);
}

TEST_F(CanvasTest, ANewRaySizeReplacesOnlyTheImageBeingWritten) {
    frame(true, 1);
    frame(true, 1, {}, {20, 12});
    ASSERT_TRUE(canvas->textures().rayTargets[0] && canvas->textures().rayTargets[1]);
    EXPECT_EQ(canvas->textures().rayTargets[0]->width(), 20);
    EXPECT_EQ(canvas->textures().rayTargets[0]->height(), 12);
    EXPECT_EQ(canvas->textures().rayTargets[1]->width(), kWidth);
    const Texture* kept = canvas->textures().rayTargets[0].get();
    frame(true, 1, {}, {20, 12});
    frame(true, 1, {}, {20, 12});
    EXPECT_EQ(canvas->textures().rayTargets[0].get(), kept);  // reused while the size holds
    EXPECT_EQ(canvas->textures().rayTargets[1]->width(), 20);
}

TEST_F(CanvasTest, FailedPiecesDropOnlyThemselves) {
    // No shafts target: no trace, and the next frame tries again.
    failNextGpuCreations(GpuCreation::texture, 1);
    frame(true, 1);
    EXPECT_EQ(canvas->textures().tracings, 0);
    EXPECT_FALSE(canvas->textures().rayTargets[1]);
    frame(true, 1);
    EXPECT_EQ(canvas->textures().tracings, 1);

    // No main pass: the drawable keeps what it had.
    const std::vector<std::uint8_t> before(std::size_t(kWidth * kHeight * 4), 77);
    ASSERT_TRUE(drawable->replace(before, kWidth * 4));
    failNextGpuCreations(GpuCreation::renderPass, 1);
    frame(false, 1);
    EXPECT_EQ(drawable->readBytes(), before);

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
    canvas->texturesForTest().stone =
        Canvas::texture(solidImage(kWidth, kHeight, {51, 51, 51, 255}), *device, PixelFormat::rgba8Unorm);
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

TEST_F(CanvasTest, ImagesUploadWithTheirRowsInOrder) {
    const RgbaImage image = paintedImage(3, 2, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(10 * x + 100 * y), 1, 2, 255};
    });
    for (PixelFormat format : {PixelFormat::rgba8Unorm, PixelFormat::rgba8Unorm_srgb}) {
        auto texture = Canvas::texture(image, *device, format);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width(), 3);
        EXPECT_EQ(texture->height(), 2);
        EXPECT_EQ(texture->format(), format);
        EXPECT_EQ(image.stride(), 12u);
        EXPECT_EQ(texture->readBytes(), std::vector<std::uint8_t>(image.bytes.begin(), image.bytes.end()));
    }
    EXPECT_FALSE(Canvas::texture(RgbaImage{}, *device, PixelFormat::rgba8Unorm));
    EXPECT_FALSE(Canvas::texture(image, *device, PixelFormat::rgba16Float));  // bytes are not halves
    failNextGpuCreations(GpuCreation::texture, 1);
    EXPECT_FALSE(Canvas::texture(image, *device, PixelFormat::rgba8Unorm));
}

// A design's images, each a solid grey of its own, large enough that a
// spread install fills the glass in several strips (128 rows each).
struct GreyDesign {
    explicit GreyDesign(std::uint8_t grey, bool withStone = true) {
        const auto solid = [](int width, int height, std::uint8_t value) {
            return std::make_shared<const RgbaImage>(solidImage(width, height, {value, value, value, 255}));
        };
        images.glass = solid(256, 300, grey);
        images.blaze = solid(128, 150, std::uint8_t(grey + 1));
        images.bloom = solid(32, 75, std::uint8_t(grey + 2));
        images.rays = solid(100, 60, std::uint8_t(grey + 3));
        if (withStone) images.stone = solid(256, 150, std::uint8_t(grey + 4));
    }
    DesignImages images;
};

// The grey a texture was filled with (its first byte), or -1 when absent.
int greyOf(const Canvas::Slot& texture) { return texture ? int(texture->readBytes()[0]) : -1; }

std::vector<std::uint8_t> bytesOf(const DesignImages::Image& image) {
    return {image->bytes.begin(), image->bytes.end()};
}

TEST_F(CanvasTest, AnInstallFillsEverythingAtOnceUnlessSpread) {
    ASSERT_TRUE(canvas->installDesign(0, GreyDesign(10).images));
    EXPECT_FALSE(canvas->installing(0));
    const CanvasTextures& t = canvas->textures();
    EXPECT_EQ(greyOf(t.glass[0]), 10);
    EXPECT_EQ(greyOf(t.blaze[0]), 11);
    EXPECT_EQ(greyOf(t.bloom[0]), 12);
    EXPECT_EQ(greyOf(t.rays[0]), 13);
    EXPECT_EQ(greyOf(t.stone), 14);
    EXPECT_EQ(t.glass[0]->readBytes(), bytesOf(GreyDesign(10).images.glass));

    // Spread: the slot keeps the design it shows until every image of the
    // new one is filled, then takes them all in one call.
    canvas->spreadUploads(0);  // one strip a call
    const GreyDesign next(50);
    ASSERT_TRUE(canvas->installDesign(0, next.images));
    int calls = 0;
    while (canvas->installing(0)) {
        EXPECT_EQ(greyOf(t.glass[0]), 10);
        EXPECT_EQ(greyOf(t.stone), 14);
        canvas->continueUploads();
        ASSERT_LT(++calls, 20);
    }
    EXPECT_EQ(calls, 3 + 2 + 1 + 1 + 1 + 4)
        << "glass in three strips, stone in two, the rest in one each; the four later textures' storage a call each";
    EXPECT_EQ(t.glass[0]->readBytes(), bytesOf(next.images.glass));
    EXPECT_EQ(t.stone->readBytes(), bytesOf(next.images.stone));
    EXPECT_EQ(greyOf(t.blaze[0]), 51);
    EXPECT_EQ(greyOf(t.bloom[0]), 52);
    EXPECT_EQ(greyOf(t.rays[0]), 53);

    // Finishing fills what is left at once, however small the budget, and
    // the spreading goes on afterwards.
    const GreyDesign third(90);
    ASSERT_TRUE(canvas->installDesign(0, third.images));
    canvas->continueUploads();
    ASSERT_TRUE(canvas->installing(0));
    canvas->finishUploads();
    EXPECT_FALSE(canvas->installing(0));
    EXPECT_EQ(t.glass[0]->readBytes(), bytesOf(third.images.glass));
    EXPECT_EQ(t.stone->readBytes(), bytesOf(third.images.stone));
    EXPECT_EQ(greyOf(t.rays[0]), 93);
    ASSERT_TRUE(canvas->installDesign(1, next.images));
    canvas->continueUploads();
    EXPECT_TRUE(canvas->installing(1));
}

TEST_F(CanvasTest, SpreadInstallsKeepTheirOrderAndTheNewestOfASlot) {
    canvas->spreadUploads(0);
    const CanvasTextures& t = canvas->textures();
    const auto fill = [&] {
        for (int calls = 0; canvas->installing(0) || canvas->installing(1); ++calls) {
            ASSERT_LT(calls, 100);
            canvas->continueUploads();
        }
    };

    // A newer design for a slot replaces one still filling; the older one's
    // stone still goes up when the newer brings none.
    ASSERT_TRUE(canvas->installDesign(1, GreyDesign(20).images));
    canvas->continueUploads();
    ASSERT_TRUE(canvas->installDesign(1, GreyDesign(30, false).images));
    fill();
    EXPECT_EQ(greyOf(t.glass[1]), 30);
    EXPECT_EQ(greyOf(t.stone), 24);

    // Designs for both slots fill one after the other, oldest first.
    ASSERT_TRUE(canvas->installDesign(0, GreyDesign(40).images));
    ASSERT_TRUE(canvas->installDesign(1, GreyDesign(60, false).images));
    for (int calls = 0; canvas->installing(0); ++calls) {
        ASSERT_LT(calls, 100);
        EXPECT_EQ(greyOf(t.glass[1]), 30);
        canvas->continueUploads();
    }
    EXPECT_EQ(greyOf(t.glass[0]), 40);
    EXPECT_TRUE(canvas->installing(1));
    fill();
    EXPECT_EQ(greyOf(t.glass[1]), 60);

    // Clearing a slot drops what was still filling for it; so does clearing
    // everything.
    ASSERT_TRUE(canvas->installDesign(0, GreyDesign(70).images));
    canvas->clearDesign(0);
    EXPECT_FALSE(canvas->installing(0));
    EXPECT_FALSE(t.glass[0]);
    ASSERT_TRUE(canvas->installDesign(1, GreyDesign(80).images));
    canvas->clearAll();
    EXPECT_FALSE(canvas->installing(1));
    canvas->continueUploads();
    EXPECT_FALSE(t.glass[1]);

    // A refused glass is answered at once and leaves the slot as it was.
    ASSERT_TRUE(canvas->installDesign(0, GreyDesign(90).images));
    fill();
    failNextGpuCreations(GpuCreation::texture, 1);
    EXPECT_FALSE(canvas->installDesign(0, GreyDesign(100).images));
    EXPECT_FALSE(canvas->installing(0));
    EXPECT_EQ(greyOf(t.glass[0]), 90);
}

TEST_F(CanvasTest, ASpreadCanvasFillsSpareTexturesAgainButNeverOneHeldElsewhere) {
    canvas->spreadUploads(0);
    const CanvasTextures& t = canvas->textures();
    const auto fill = [&](int slot, const GreyDesign& design) {
        ASSERT_TRUE(canvas->installDesign(slot, design.images));
        for (int calls = 0; canvas->installing(slot); ++calls) {
            ASSERT_LT(calls, 100);
            canvas->continueUploads();
        }
    };
    fill(0, GreyDesign(10));
    // While slot 0 alone shows, spares of its sizes are made, one a call;
    // the next design then needs no fresh storage.
    for (int i = 0; i < 8; ++i) canvas->continueUploads();
    const int live = Texture::liveCount();
    fill(1, GreyDesign(20, false));
    EXPECT_EQ(Texture::liveCount(), live);
    EXPECT_EQ(t.glass[1]->readBytes(), bytesOf(GreyDesign(20).images.glass));

    // The textures a cleared slot lets go of are filled again.
    const Texture* const oldGlass = t.glass[0].get();
    canvas->clearDesign(0);
    fill(0, GreyDesign(30, false));
    EXPECT_EQ(t.glass[0].get(), oldGlass);
    EXPECT_EQ(t.glass[0]->readBytes(), bytesOf(GreyDesign(30).images.glass));
    EXPECT_EQ(greyOf(t.rays[0]), 33);
    EXPECT_EQ(Texture::liveCount(), live);

    // A texture someone else still holds is never written over.
    const Canvas::Slot held = t.glass[1];
    canvas->clearDesign(1);
    fill(1, GreyDesign(40, false));
    EXPECT_NE(t.glass[1], held);
    EXPECT_EQ(greyOf(held), 20);
    EXPECT_EQ(greyOf(t.glass[1]), 40);
    EXPECT_EQ(Texture::liveCount(), live + 1);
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
}

}  // namespace
}  // namespace orielux::test
