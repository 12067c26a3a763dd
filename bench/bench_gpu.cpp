// SPDX-License-Identifier: MIT
// GPU passes on the headless device (llvmpipe where there is no GPU). Every
// iteration waits for the GPU to finish, so the times are the passes' real
// cost. The unit is BM_GpuFloor: one full-screen pass reading one texture.
// BM_LiveFrame is a whole frame of a live scene at each level of quality.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/frame.h"
#include "base/frame_quality.h"
#include "base/image.h"
#include "gpu/canvas.h"
#include "gpu/device.h"
#include "gpu/shader.h"
#include "scene/scene.h"
#include "scene/scene_probe.h"

namespace orielux {
namespace {

// An image with some variety in every channel, so no pass is trivially cheap.
RgbaImage pattern(int width, int height, int seed) {
    RgbaImage image{width, height, PageVector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = std::uint8_t((x * 7 + y * 3 + seed * 50) & 255);
            p[1] = std::uint8_t((x * 3 + y * 5 + seed * 90) & 255);
            p[2] = std::uint8_t((x + y * 9 + seed * 20) & 255);
            p[3] = std::uint8_t(160 + ((x ^ y) & 63) + seed);
        }
    }
    return image;
}

std::shared_ptr<Texture> skyMap(Device& device) {
    std::vector<std::uint8_t> halves;
    const std::uint8_t texel[8] = {0x00, 0x3c, 0x66, 0x3a, 0x33, 0x37, 0x00, 0x3c};  // 1, 0.8, 0.45, 1
    for (int i = 0; i < 162 * 102; ++i) halves.insert(halves.end(), texel, texel + 8);
    return device.makeTexture(PixelFormat::rgba16Float, 162, 102, halves, 162 * 8);
}

// Uniforms of a W x H point view at one pixel per point, at dusk with
// everything on: both glass layers, glows, shafts, lamp, headlights, two
// passers-by and the moon in view.
Uniforms everythingOn(int width, int height, float raysPointsPerPixel) {
    const double s = std::max(width / 1600.0, height / 1000.0) * 1.06;
    const double ox = (width - 1600 * s) / 2, oy = (height - 1000 * s) / 2;
    Uniforms u;
    u.size = {float(width), float(height)};
    u.lightMix = 0.5f;
    u.pane = {1, 0.5f, 0, 0};
    u.blaze = {0.5f, 0.5f, 0, 0};
    u.bloom = {0.5f, 0.5f, 0, 0};
    u.beam = {1, 0, 0, 0};
    u.haze0 = {width * 0.45f, height * 0.5f, 1.0f / (1.5f * width), 1.0f / (1.5f * height)};
    u.haze1 = {width * 0.55f, height * 0.45f, 1.0f / (2.0f * width), 1.0f / (2.0f * height)};
    u.hazeMix = {0.6f, 0.5f, 0.5f, 0};
    u.clear = {float(ox + s * 700), float(oy + s * 400), float(520 * s), 0.6f};
    u.vignette = {width / 2.0f, height / 2.0f, 1.0f / (0.58f * width), 1.0f / (0.58f * height)};
    u.rays = {700, 400, 0.00125f, 0.04f};
    u.raysMap = {float(ox), float(oy), float(s), raysPointsPerPixel};
    u.raysMix = {0.5f, 0.5f, 1, 64};
    u.raysCam = {1500, 800, 500, 0};
    u.raysUV = {1.0f / float(width), 1.0f / float(height), 1.0f / 162, 1.0f / 102};
    u.lampSpot = {800, 985, 380, 1};
    u.lampColour = {1, 0.7f, 0.42f, 0.01f};
    u.lampAir = {30, 1.5f, 230, 0.35f};
    u.headSpot = {600, 800, 260, 0.95f};
    u.headColour = {0.92f, 0.95f, 1, 38};
    u.headAir = {55, 4, 170, 1};
    u.shadow = {760, 700, 1.2f, 0.9f};
    u.shadow2 = {640, 700, 1.1f, 0.9f};
    u.stride = {20, -15, 0, 0};
    u.moon = {900, 300, 120, 0.8f};
    u.moonColour = {0.8f, 0.85f, 1, 0};
    u.rayLum = {0.8f, 0, 0, 0};
    u.night = {0.5f, 0, 0, 0};
    return u;
}

// The same view at noon on a day without a change: one design, the sun's
// shafts, no night lights, no moon, no passers-by.
Uniforms noon(int width, int height, float raysPointsPerPixel) {
    Uniforms u = everythingOn(width, height, raysPointsPerPixel);
    u.pane = {1, 0, 0, 0};
    u.blaze = {1, 0, 0, 0};
    u.bloom = {1, 0, 0, 0};
    u.raysMix = {1, 0, 1, 64};
    u.lampColour.w = 0;
    u.headColour.w = 0;
    u.shadow = {};
    u.shadow2 = {};
    u.moon = {};
    u.night = {};
    return u;
}

struct Gpu {
    std::shared_ptr<Device> device;
    std::shared_ptr<CommandQueue> queue;
    std::shared_ptr<Canvas> canvas;
};

// The process's device and one canvas, made once; null members when there is no GPU.
Gpu& gpu() {
    static Gpu g = [] {
        Gpu made;
        made.device = Device::headless();
        if (!made.device) return made;
        made.queue = made.device->makeCommandQueue();
        made.canvas = Canvas::create(made.device, PixelFormat::bgra8Unorm);
        return made;
    }();
    return g;
}

bool ready(benchmark::State& state) {
    if (gpu().device && gpu().canvas) return true;
    state.SkipWithError("no EGL display with an OpenGL 3.3 core context");
    return false;
}

void BM_GpuFloor(benchmark::State& state) {
    if (!ready(state)) return;
    Device& device = *gpu().device;
    const int w = int(state.range(0)), h = int(state.range(1));
    static const std::string kFloor = std::string(shaderSource()) +
                                      "\nuniform sampler2D source;\n"
                                      "layout(location = 0) out vec4 fragColour;\n"
                                      "void main() { fragColour = texture(source, gl_FragCoord.xy / u.size); }\n";
    auto vertex =
        device.makeFunction(ShaderStage::vertex, stageText(shaderSource(), ShaderStage::vertex, "fullScreen"));
    auto fragment = device.makeFunction(ShaderStage::fragment, stageText(kFloor, ShaderStage::fragment, "floor"));
    PipelineDescriptor descriptor;
    descriptor.vertex = vertex.get();
    descriptor.fragment = fragment.get();
    descriptor.textureSlots = {"source"};
    auto pipeline = device.makePipeline(descriptor);
    const RgbaImage image = pattern(w, h, 1);
    auto source = PictureStore::texture(image, device, PixelFormat::rgba8Unorm);
    auto target = device.makeTexture(PixelFormat::bgra8Unorm, w, h);
    if (!pipeline || !source || !target) {
        state.SkipWithError("floor pass could not be made");
        return;
    }
    Uniforms u;
    u.size = {float(w), float(h)};
    for (auto _ : state) {
        auto commandBuffer = gpu().queue->commandBuffer();
        if (auto pass = commandBuffer->renderPass(*target)) {
            pass->setPipeline(*pipeline);
            pass->setUniforms(u);
            pass->setTexture(0, *source);
            pass->drawTriangles(3);
        }
        commandBuffer->commit();
        device.finish();
    }
}
BENCHMARK(BM_GpuFloor)->Args({1280, 800})->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture pass at w x h with everything on (kind 0) or at noon (1),
// with the given switches added to its variant.
void framePicture(benchmark::State& state, int w, int h, int kind, unsigned leftOut) {
    if (!ready(state)) return;
    Device& device = *gpu().device;
    Canvas& canvas = *gpu().canvas;
    auto upload = [&](int tw, int th, int seed, PixelFormat format = PixelFormat::rgba8Unorm) {
        return PictureStore::texture(pattern(tw, th, seed), device, format);
    };
    PictureStore& store = canvas.store();
    store.placeForTest(PictureImage::stone, 0, upload(w, h, 0));
    for (int slot = 0; slot < 2; ++slot) {
        store.placeForTest(PictureImage::glass, slot, upload(w, h, 1 + slot));
        store.placeForTest(PictureImage::blaze, slot, upload(w, h, 3 + slot));
        store.placeForTest(PictureImage::bloom, slot, upload(w, h, 5 + slot));

        store.placeForTest(PictureImage::rays, slot, upload(w, h, 1 + slot, PixelFormat::rgba8Unorm_srgb));
    }
    // Light maps a second apart, a few levels from each other.
    RgbaImage light = pattern(80, 50, 7);
    store.placeForTest(PictureImage::light, 0, PictureStore::texture(light, device, PixelFormat::rgba8Unorm));
    for (std::size_t i = 0; i < light.bytes.size(); i += 4) light.bytes[i] ^= 3;
    store.placeForTest(PictureImage::light, 1, PictureStore::texture(light, device, PixelFormat::rgba8Unorm));
    store.placeForTest(PictureImage::haze, 0, upload(512, 512, 9));
    store.placeForTest(PictureImage::sky, 0, skyMap(device));
    const int rw = int(std::lround(0.4 * w)), rh = int(std::lround(0.4 * h));
    const Uniforms u = (kind != 0 ? noon : everythingOn)(w, h, float(w) / float(rw));
    auto target = device.makeTexture(PixelFormat::bgra8Unorm, w, h);
    canvas.leaveOutForTest(leftOut);
    // Two traces first, so both shafts images are bound and cross-faded.
    for (int i = 0; i < 2; ++i) {
        auto commandBuffer = gpu().queue->commandBuffer();
        canvas.encode(*target, u, {}, {rw, rh}, true, 1.0f / 3, *commandBuffer);
        commandBuffer->commit();
    }
    device.finish();
    if (canvas.tracings() < 2) {
        state.SkipWithError("shafts could not be traced");
        return;
    }
    // Each frame moves on as a live one does: the shafts' cross-fade always;
    // with everything on, the change's weights, the car, the passers-by and
    // the moon too. Nothing of a frame's wall is then the last frame's but
    // at noon. A live view mixes the two light maps for a tenth of a second
    // after each new one and shows the newer alone for the rest: three
    // frames of every thirty mix them here.
    int frame = 0;
    const auto draw = [&] {
        const float t = float(frame % 64) / 64;
        const int second = frame % 30;
        frame += 1;
        if (kind == 2) {
            // A new light map, a few levels from the last, as once a second.
            for (std::size_t i = 0; i < light.bytes.size(); i += 4) light.bytes[i] ^= 3;
            store.newLightMap(light.bytes, 80, 50, false);
        }
        Uniforms moved = u;
        moved.lightMix = second < 3 ? 0.9f + 0.03f * float(second) : 1;
        if (kind == 0) {
            moved.pane.y = moved.blaze.y = moved.bloom.y = 0.4f + 0.2f * t;
            moved.blaze.x = moved.bloom.x = 1 - moved.blaze.y;
            moved.headSpot.x += 40 * t;
            moved.shadow.x += 8 * t;
            moved.shadow2.x -= 8 * t;
            moved.moon.x += 2 * t;
        }
        auto commandBuffer = gpu().queue->commandBuffer();
        canvas.encode(*target, moved, {}, {rw, rh}, false, 0.3f + 0.4f * t, *commandBuffer);
        commandBuffer->commit();
        device.finish();
    };
    for (int i = 0; i < 30; ++i) draw();  // every program of the sequence translated
    for (auto _ : state) draw();
    canvas.leaveOutForTest(0);
}

void BM_FramePicture(benchmark::State& state) {
    framePicture(state, int(state.range(0)), int(state.range(1)), int(state.range(2)), 0);
}
// Third argument 0: everything on (dusk, a change, a car, the moon); 1: noon;
// 2: noon on the frame after a new light map (once a second), which settles it.
BENCHMARK(BM_FramePicture)
    ->Args({1280, 800, 0})
    ->Args({1280, 800, 1})
    ->Args({1280, 800, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What each term of the program costs: the everything-on frame of
// BM_FramePicture with one term left out (the argument, a switch's bit
// number; -1 none). A term's cost is the frame's time less this one.
void BM_FrameWithout(benchmark::State& state) {
    framePicture(state, 1280, 800, 0, state.range(0) < 0 ? 0u : 1u << state.range(0));
}
BENCHMARK(BM_FrameWithout)->ArgName("switch")->DenseRange(-1, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameRays(benchmark::State& state) {
    if (!ready(state)) return;
    Device& device = *gpu().device;
    Canvas& canvas = *gpu().canvas;
    const int rw = int(state.range(0)), rh = int(state.range(1));
    // The shafts image of a view of 2.5 x its size.
    const int w = int(std::lround(rw * 2.5)), h = int(std::lround(rh * 2.5));
    const auto glass0 = PictureStore::texture(pattern(w, h, 1), device, PixelFormat::rgba8Unorm_srgb);
    const auto glass1 = PictureStore::texture(pattern(w, h, 2), device, PixelFormat::rgba8Unorm_srgb);
    const auto sky = skyMap(device);
    auto target = device.makeTexture(PixelFormat::rgba16Float, rw, rh);
    if (!glass0 || !glass1 || !sky || !target) {
        state.SkipWithError("shafts pass could not be made");
        return;
    }
    const Uniforms u = (state.range(2) ? noon : everythingOn)(w, h, float(w) / float(rw));
    const unsigned leftOut = state.range(3) < 0 ? 0u : 1u << state.range(3);
    const Pipeline& pipeline = canvas.raysPipeline(raysVariant(u) | leftOut);
    for (auto _ : state) {
        auto commandBuffer = gpu().queue->commandBuffer();
        if (auto pass = commandBuffer->renderPass(*target)) {
            pass->setPipeline(pipeline);
            pass->setUniforms(u);
            pass->setTexture(0, *glass0);
            pass->setTexture(1, *glass1);
            pass->setTexture(2, *sky);
            pass->drawTriangles(3);
        }
        commandBuffer->commit();
        device.finish();
    }
}
// Fourth argument: a switch's bit number to leave that term out of the
// trace (its cost is the difference), -1 none.
BENCHMARK(BM_FrameRays)
    ->Args({512, 320, 0, -1})
    ->Args({512, 320, 1, -1})
    ->Args({512, 320, 0, 1})
    ->Args({512, 320, 0, 2})
    ->Args({512, 320, 0, 3})
    ->Args({512, 320, 0, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole live frame of a 1280 x 720 (or 1920 x 1080: third argument) view
// as the saver draws it at a level of quality (first argument, 0 full to 5
// low), at noon (150) or at night (400, the lamp and the moon): the scene
// composes the frame (tracing shafts on its schedule, 30 frames a second)
// and the canvas encodes it. Each run is the same 90 frames.
void BM_LiveFrame(benchmark::State& state) {
    if (!ready(state)) return;
    Device& device = *gpu().device;
    const int level = int(state.range(0));
    const double phase = double(state.range(1));
    const int width = int(state.range(2)), height = width * 9 / 16;
    const FrameQuality& quality = kQuality[std::size_t(level)];
    auto canvas = Canvas::create(gpu().device, PixelFormat::bgra8Unorm);
    SceneSettings settings;
    settings.executor = &SceneExecutor::atOnce();
    settings.phase = phase;
    auto scene = OrieluxScene::create({double(width), double(height)}, 1, 11, canvas->sharedStore(), settings);
    SceneProbe(*scene).openAtOnce();
    auto target = device.makeTexture(PixelFormat::bgra8Unorm, width, height);
    if (!canvas || !target) {
        state.SkipWithError("canvas could not be made");
        return;
    }
    double now = 0;
    auto frame = [&] {
        now += 1.0 / 30;
        scene->tick(now);
        auto commandBuffer = gpu().queue->commandBuffer();
        canvas->encode(*target, scene->nextFrame(now, quality, {target->width(), target->height()}), *commandBuffer);
        commandBuffer->commit();
        device.finish();
    };
    for (int i = 0; i < 12; ++i) frame();  // every program of the moment translated
    for (auto _ : state) frame();
}
BENCHMARK(BM_LiveFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {150, 400}, {1280}})
    ->ArgsProduct({{0, 4, 5}, {150, 400}, {1920}})
    ->Iterations(90)  // the same three seconds of the scene every run
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TextureUpload(benchmark::State& state) {
    if (!ready(state)) return;
    Device& device = *gpu().device;
    const RgbaImage image = pattern(int(state.range(0)), int(state.range(1)), 3);
    for (auto _ : state) {
        auto texture = PictureStore::texture(image, device, PixelFormat::rgba8Unorm);
        device.finish();
        benchmark::DoNotOptimize(texture.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.bytes.size()));
}
BENCHMARK(BM_TextureUpload)->Args({2880, 1800})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orielux
