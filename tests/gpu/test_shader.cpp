// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>

#include "gpu/canvas.h"
#include "gpu/shader.h"
#include "support/gpu_test.h"

// Sections:
//   >>the uniform block as the driver lays it out
//   >>helpers
//   >>picture
//   >>internal functions, probed
//   >>rays

namespace orielux::test {
namespace {

// >>the uniform block as the driver lays it out

TEST(ShaderRecords, CpuRecordsHaveTheirFixedSizes) {
    EXPECT_EQ(sizeof(Uniforms), 448u);
    EXPECT_EQ(sizeof(MoteInstance), 48u);
}

using ShaderTest = GpuTest;

TEST_F(ShaderTest, UniformBlockOffsetsAskedOfTheDriverMatchTheRecord) {
    struct Member {
        const char* name;
        int offset;       // the block's fixed layout
        std::size_t cpu;  // where Uniforms keeps it
    };
#define MEMBER(field, offset) \
    { #field, offset, offsetof(Uniforms, field) }
    const Member kMembers[] = {
        MEMBER(size, 0),       MEMBER(lightMix, 8),     MEMBER(curtain, 12),     MEMBER(pane, 16),
        MEMBER(blaze, 32),     MEMBER(bloom, 48),       MEMBER(beam, 64),        MEMBER(haze0, 80),
        MEMBER(haze1, 96),     MEMBER(hazeMix, 112),    MEMBER(clear, 128),      MEMBER(vignette, 144),
        MEMBER(rays, 160),     MEMBER(raysMap, 176),    MEMBER(raysMix, 192),    MEMBER(raysCam, 208),
        MEMBER(raysUV, 224),   MEMBER(lampSpot, 240),   MEMBER(lampColour, 256), MEMBER(lampAir, 272),
        MEMBER(headSpot, 288), MEMBER(headColour, 304), MEMBER(headAir, 320),    MEMBER(shadow, 336),
        MEMBER(shadow2, 352),  MEMBER(stride, 368),     MEMBER(moon, 384),       MEMBER(moonColour, 400),
        MEMBER(rayLum, 416),   MEMBER(night, 432),
    };
#undef MEMBER
    auto canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
    ASSERT_TRUE(canvas) << device->lastShaderLog();
    const struct {
        const char* name;
        const Pipeline* pipeline;
    } kPipelines[] = {
        {"picture", &canvas->basePipeline()}, {"rays", &canvas->raysPipeline()}, {"dust", &canvas->dustPipeline()}};
    for (const auto& p : kPipelines) {
        SCOPED_TRACE(p.name);
        const auto layout = p.pipeline->uniformBlockLayout();
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->size, 448);
        EXPECT_EQ(layout->members.size(), std::size(kMembers));
        for (const Member& m : kMembers) {
            SCOPED_TRACE(m.name);
            EXPECT_EQ(std::size_t(m.offset), m.cpu);
            bool found = false;
            for (const auto& member : layout->members) {
                if (member.name != m.name) continue;
                found = true;
                EXPECT_EQ(member.offset, m.offset);
            }
            EXPECT_TRUE(found);
        }
    }
}

// >>helpers

class CanvasPassTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
        ASSERT_TRUE(canvas) << device->lastShaderLog();
    }

    std::shared_ptr<Texture> upload(const RgbaImage& image, PixelFormat format = PixelFormat::rgba8Unorm) {
        auto texture = PictureStore::texture(image, *device, format);
        EXPECT_TRUE(texture);
        return texture;
    }

    // The main pass alone (no trace, no motes) into a fresh drawable.
    std::shared_ptr<Texture> picture(const Uniforms& u) {
        auto target = device->makeTexture(PixelFormat::bgra8Unorm, int(u.size.x), int(u.size.y));
        EXPECT_TRUE(target);
        if (target)
            run([&](CommandBuffer& commandBuffer) { canvas->encode(*target, u, {}, {1, 1}, false, 1, commandBuffer); });
        return target;
    }

    // The shafts pass alone into a half-float image of width x height.
    std::vector<float> shafts(const Uniforms& u, int width, int height) {
        auto target = device->makeTexture(PixelFormat::rgba16Float, width, height);
        EXPECT_TRUE(target);
        if (!target) return {};
        run([&](CommandBuffer& commandBuffer) {
            auto pass = commandBuffer.renderPass(*target);
            ASSERT_TRUE(pass);
            pass->setPipeline(canvas->raysPipeline());
            pass->setUniforms(u);
            const PictureStore& store = canvas->store();
            const auto orBlank = [&](const Texture* texture) -> const Texture& {
                return texture ? *texture : canvas->blank();
            };
            pass->setTexture(0, orBlank(store.shown(PictureImage::rays, 0)));
            pass->setTexture(1, orBlank(store.shown(PictureImage::rays, 1)));
            pass->setTexture(2, orBlank(store.shown(PictureImage::sky)));
            pass->drawTriangles(3);
        });
        return target->readFloats();
    }

    // The program's shared functions under a fragment of the test's own:
    // body defines vec4 probe(vec2 position); its result lands in a
    // half-float image of width x height.
    std::vector<float> probe(const std::string& body, const Uniforms& u, int width, int height) {
        std::string source(shaderSource());
        source.append("\nlayout(location = 0) out vec4 fragColour;\n").append(body);
        source.append("\nvoid main() { fragColour = probe(gl_FragCoord.xy); }\n");
        auto vertex =
            device->makeFunction(ShaderStage::vertex, stageText(shaderSource(), ShaderStage::vertex, "fullScreen"));
        auto fragment = device->makeFunction(ShaderStage::fragment, stageText(source, ShaderStage::fragment, "probe"));
        EXPECT_TRUE(vertex && fragment) << device->lastShaderLog();
        if (!vertex || !fragment) return {};
        PipelineDescriptor descriptor;
        descriptor.vertex = vertex.get();
        descriptor.fragment = fragment.get();
        descriptor.colourFormat = PixelFormat::rgba16Float;
        auto pipeline = device->makePipeline(descriptor);
        auto target = device->makeTexture(PixelFormat::rgba16Float, width, height);
        EXPECT_TRUE(pipeline && target);
        if (!pipeline || !target) return {};
        run([&](CommandBuffer& commandBuffer) {
            auto pass = commandBuffer.renderPass(*target);
            ASSERT_TRUE(pass);
            pass->setPipeline(*pipeline);
            pass->setUniforms(u);
            pass->drawTriangles(3);
        });
        return target->readFloats();
    }

    std::shared_ptr<Canvas> canvas;
};

// >>picture

using PictureTest = CanvasPassTest;

TEST_F(PictureTest, ClosedCurtainIsBlackWhateverElseShines) {
    const int w = 32, h = 20;
    canvas->store().placeForTest(PictureImage::stone, 0, upload(solidImage(w, h, {255, 255, 255, 255})));
    const auto light = upload(solidImage(w, h, {255, 255, 255, 255}));
    canvas->store().placeForTest(PictureImage::light, 0, light);
    canvas->store().placeForTest(PictureImage::light, 1, light);
    Uniforms u = viewUniforms(w, h);
    u.night = {1, 0, 0, 0};
    u.vignette = {16, 10, 1.0f / 18, 1.0f / 11};
    // Drawn over an open frame of the same drawable: nothing of it stays.
    auto target = picture(u);
    ASSERT_TRUE(target);
    ASSERT_GT(target->readBytes()[0], 0);
    u.curtain = 1;
    run([&](CommandBuffer& commandBuffer) { canvas->encode(*target, u, {}, {1, 1}, false, 1, commandBuffer); });
    const auto bytes = target->readBytes();
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_EQ(bytes[i] | bytes[i + 1] | bytes[i + 2], 0) << "pixel " << i / 4;
        ASSERT_EQ(bytes[i + 3], 255);
    }
}

// With nothing but the wall, a texel at or below the knee comes out as
// itself times the vignette factor; an asymmetric wall shows that row 0 of
// the stone lands on row 0 of the drawable.
TEST_F(PictureTest, WallAloneComesOutUnderTheVignette) {
    const int w = 64, h = 40;
    canvas->store().placeForTest(
        PictureImage::stone, 0, upload(paintedImage(w, h, [](int x, int y) {
            return std::array<std::uint8_t, 4>{std::uint8_t(3 * x), std::uint8_t(5 * y), 200, 255};
        })));
    Uniforms u = viewUniforms(w, h);
    u.vignette = {w / 2.0f, h / 2.0f, 1.0f / (0.58f * w), 1.0f / (0.58f * h)};
    auto target = picture(u);
    ASSERT_TRUE(target);
    const auto bytes = target->readBytes();
    int plain = 0, darkest = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - w / 2.0) * u.vignette.z, dy = (y + 0.5 - h / 2.0) * u.vignette.w;
            const double d = std::hypot(dx, dy);
            const double factor = 1 - 0.26 * std::clamp((d - 0.6) / 0.4, 0.0, 1.0);
            plain += d <= 0.6;
            darkest += d >= 1.0;
            const std::uint8_t* out = &bytes[(std::size_t(y) * w + std::size_t(x)) * 4];
            const double texel[3] = {3.0 * x, 5.0 * y, 200.0};
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(out[c], texel[c] * factor, 0.6) << "x " << x << " y " << y << " d " << d;
            }
            ASSERT_EQ(out[3], 255);
        }
    }
    EXPECT_GT(plain, 0);
    EXPECT_GT(darkest, 0);
}

// Under opaque white glass the picture shows the light behind it, here the
// street lamp's wash, which the passers-by darken.
TEST_F(PictureTest, TwoPassersByMultiply) {
    const int w = 160, h = 100;
    canvas->store().placeForTest(PictureImage::glass, 0, upload(solidImage(w, h, {255, 255, 255, 255})));
    Uniforms base = viewUniforms(w, h);
    base.pane = {1, 0, 0, 0};
    base.lampSpot = {800, 500, 1e5f, 1};
    base.lampColour = {0.8f, 0.8f, 0.8f, 0.01f};
    const Float4 first{700, 250, 1.5f, 1}, second{880, 250, 1.5f, 0.8f};
    base.stride = {20, -10, 0, 0};

    auto render = [&](Float4 a, Float4 b) {
        Uniforms u = base;
        u.shadow = a;
        u.shadow2 = b;
        auto target = picture(u);
        return target ? target->readFloats() : std::vector<float>{};
    };
    const auto nobody = render({}, {});
    const auto one = render(first, {});
    const auto other = render({}, second);
    const auto both = render(first, second);
    const auto firstAbsent = render({first.x, first.y, first.z, 0}, second);
    ASSERT_EQ(both.size(), std::size_t(w * h * 4));

    float darkestOne = 1, darkestOther = 1;
    int overlap = 0;
    for (std::size_t i = 0; i < both.size(); i += 4) {
        ASSERT_NEAR(nobody[i], 0.8f, 1.0f / 255);
        const float a = one[i] / nobody[i], b = other[i] / nobody[i];
        darkestOne = std::min(darkestOne, a);
        darkestOther = std::min(darkestOther, b);
        overlap += a < 0.9f && b < 0.9f;
        ASSERT_NEAR(both[i], nobody[i] * a * b, 2.0f / 255) << "pixel " << i / 4;
        ASSERT_EQ(firstAbsent[i], other[i]) << "pixel " << i / 4;  // strength 0 casts nothing
    }
    EXPECT_LT(darkestOne, 0.05f);
    EXPECT_NEAR(darkestOther, 0.2f, 0.02f);
    EXPECT_GT(overlap, 0);
}

// >>internal functions, probed

TEST_F(PictureTest, RollOffKeepsProportions) {
    struct Case {
        const char* name;
        Float4 colour;
    };
    const Case kCases[] = {{"at the knee", {0.82f, 0.5f, 0.1f, 0}},
                           {"below the knee", {0.3f, 0.2f, 0.1f, 0}},
                           {"gold above the knee", {2, 1, 0.5f, 0}},
                           {"white above the knee", {1, 1, 1, 0}},
                           {"pure red far above", {6, 0, 0, 0}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Uniforms u;
        u.pane = c.colour;
        const auto out = probe("vec4 probe(vec2 p) { return vec4(rollOff(u.pane.rgb), 1.0); }", u, 1, 1);
        ASSERT_EQ(out.size(), 4u);
        const double m = std::max({c.colour.x, c.colour.y, c.colour.z});
        const double knee = 0.82;
        const double eased = m <= knee ? m : knee + (1 - knee) * (1 - std::exp(-(m - knee) / (1 - knee)));
        const float in[3] = {c.colour.x, c.colour.y, c.colour.z};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[std::size_t(k)], in[k] * eased / m, 1e-3) << "channel " << k;
        EXPECT_LE(out[0], 1.0f);
    }
}

// glow along a horizontal line through the spot: the lamp's pair distance of
// 0.01 makes one source at full strength, the headlights' 38 two sources 76
// units apart. A narrow core without halo shows the sources apart.
TEST_F(PictureTest, LampGlowsAsOneSourceAndHeadlightsAsTwo) {
    struct Case {
        const char* name;
        float pair;
        std::vector<int> peaks;  // offsets from the spot
    };
    const Case kCases[] = {{"lamp", 0.01f, {0}}, {"headlights", 38, {-38, 38}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Uniforms u;
        u.lampSpot = {800, 600, 0, 0};
        u.lampColour = {1, 0.5f, 0.25f, c.pair};
        u.lampAir = {6, 2, 40, 0};
        const auto out = probe(
            "vec4 probe(vec2 p) {\n"
            "    vec2 w = u.lampSpot.xy + vec2(floor(p.x) - 100.0, 0.0);\n"
            "    return vec4(glow(w, u.lampSpot, u.lampColour, u.lampAir), 1.0);\n"
            "}\n",
            u, 201, 1);
        ASSERT_EQ(out.size(), 201u * 4);
        std::vector<int> peaks;
        for (int i = 1; i < 200; ++i) {
            const float v = out[std::size_t(i) * 4];
            if (v > out[std::size_t(i - 1) * 4] && v > out[std::size_t(i + 1) * 4]) peaks.push_back(i - 100);
        }
        EXPECT_EQ(peaks, c.peaks);
        // Each source is half the colour times the core strength; the lamp's halves coincide.
        const float expected = c.peaks.size() == 1 ? 2.0f : 1.0f;
        for (int peak : c.peaks) {
            EXPECT_NEAR(out[std::size_t(peak + 100) * 4], expected, 2e-3);
            EXPECT_NEAR(out[std::size_t(peak + 100) * 4 + 1], expected * 0.5f, 2e-3);
        }
    }
}

// >>rays

// The shafts image of a 160 x 100 point view at 2 points per texel, the sun
// at the window's centre, a uniform white sky.
class RaysTest : public CanvasPassTest {
protected:
    static constexpr int kWidth = 80, kHeight = 50;

    void SetUp() override {
        CanvasPassTest::SetUp();
        if (IsSkipped()) return;
        canvas->store().placeForTest(PictureImage::sky, 0, whiteSky(*device));
        ASSERT_TRUE(canvas->store().shown(PictureImage::sky));
        u = viewUniforms(160, 100);
        u.raysMap.w = 2;
        u.rays = {800, 500, 0.0003f, 0.04f};
        u.raysMix = {1, 0, 1, 64};
        u.raysCam = {1500, 800, 500, 0};
        u.rayLum = {1, 0, 0, 0};
    }

    void glass(const RgbaImage& image) {
        canvas->store().placeForTest(PictureImage::rays, 0, upload(image, PixelFormat::rgba8Unorm_srgb));
    }

    // Mean red over the texels for which inside(x, y) holds.
    static float meanRed(const std::vector<float>& texels, const std::function<bool(int, int)>& inside) {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!inside(x, y)) continue;
                sum += channel(texels, kWidth, x, y, 0);
                ++count;
            }
        }
        return count ? float(sum / count) : 0.0f;
    }

    Uniforms u;
};

TEST_F(RaysTest, GlassOfOneColourGivesShaftsOfItsHue) {
    glass(solidImage(160, 100, {230, 150, 60, 255}));
    const auto texels = shafts(u, kWidth, kHeight);
    ASSERT_EQ(texels.size(), std::size_t(kWidth * kHeight * 4));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float r = channel(texels, kWidth, x, y, 0), g = channel(texels, kWidth, x, y, 1),
                        b = channel(texels, kWidth, x, y, 2);
            ASSERT_GT(b, 0.01f) << x << "," << y;
            ASSERT_GT(g, b);
            ASSERT_GT(r, g);
            ASSERT_LT(r, 0.92f);  // the shoulder never reaches 0.92
            ASSERT_EQ(channel(texels, kWidth, x, y, 3), 1.0f);
        }
    }
}

// Each texel's shaft runs from the sun at the centre to its own place, so
// bright glass on one side lights the shafts on that side only.
TEST_F(RaysTest, ShaftsFollowTheBrightSideOfTheGlass) {
    struct Case {
        const char* name;
        std::function<bool(int, int)> brightGlass;  // pixel of the 160 x 100 glass
        std::function<bool(int, int)> bright;       // texel of the 80 x 50 shafts, well inside the bright side
        std::function<bool(int, int)> dark;
    };
    const Case kCases[] = {
        {"left", [](int x, int) { return x < 80; }, [](int x, int) { return x < 35; },
         [](int x, int) { return x >= 45; }},
        {"right", [](int x, int) { return x >= 80; }, [](int x, int) { return x >= 45; },
         [](int x, int) { return x < 35; }},
        {"top", [](int, int y) { return y < 50; }, [](int, int y) { return y < 20; },
         [](int, int y) { return y >= 30; }},
        {"bottom", [](int, int y) { return y >= 50; }, [](int, int y) { return y >= 30; },
         [](int, int y) { return y < 20; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        glass(paintedImage(160, 100, [&](int x, int y) {
            return c.brightGlass(x, y) ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                                       : std::array<std::uint8_t, 4>{10, 10, 10, 255};
        }));
        const auto texels = shafts(u, kWidth, kHeight);
        ASSERT_FALSE(texels.empty());
        const float bright = meanRed(texels, c.bright), dark = meanRed(texels, c.dark);
        EXPECT_GT(bright, 0.05f);
        EXPECT_GT(bright, 5 * dark);
    }
}

// The sun's shafts need rayLum; the night lights shine without it.
TEST_F(RaysTest, NightLightsTraceShaftsWithoutTheSun) {
    struct Case {
        const char* name;
        float rayLum;
        bool lamp, head;
        bool lit;
    };
    const Case kCases[] = {{"sun", 1, false, false, true},
                           {"dark night", 0, false, false, false},
                           {"lamp at night", 0, true, false, true},
                           {"headlights at night", 0, false, true, true}};
    glass(solidImage(160, 100, {255, 255, 255, 255}));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Uniforms v = u;
        v.rayLum.x = c.rayLum;
        if (c.lamp) {
            v.lampSpot = {800, 985, 380, 1};
            v.lampColour = {1, 0.7f, 0.42f, 0.01f};
            v.lampAir = {30, 1.5f, 230, 0.35f};
        }
        if (c.head) {
            v.headSpot = {600, 800, 260, 0.95f};
            v.headColour = {0.92f, 0.95f, 1, 38};
            v.headAir = {55, 4, 170, 1};
        }
        const auto texels = shafts(v, kWidth, kHeight);
        ASSERT_FALSE(texels.empty());
        const float mean = meanRed(texels, [](int, int) { return true; });
        if (c.lit) {
            EXPECT_GT(mean, 1e-3f);
        } else {
            EXPECT_EQ(mean, 0.0f);
        }
    }
}

}  // namespace
}  // namespace orielux::test
