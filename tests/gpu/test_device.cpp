// SPDX-License-Identifier: MIT
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "gpu/device.h"
#include "support/gpu_test.h"

namespace orielux::test {
namespace {

using DeviceTest = GpuTest;

// A full-screen triangle, and a fragment that samples `source` at
// uv = (position / size) * pane.xy + pane.zw, all from the uniform block.
constexpr const char* kTriangle = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";
constexpr const char* kSampleSource = R"(#version 330 core
uniform sampler2D source;
layout(std140) uniform U { vec2 size; float lightMix; float curtain; vec4 pane; } u;
layout(location = 0) out vec4 colour;
void main() { colour = texture(source, gl_FragCoord.xy / u.size * u.pane.xy + u.pane.zw); }
)";
constexpr const char* kWritePosition = R"(#version 330 core
layout(location = 0) out vec4 colour;
void main() { colour = vec4(gl_FragCoord.xy, 0.0, 1.0); }
)";

std::vector<std::uint8_t> sequence(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
    return bytes;
}

TEST_F(DeviceTest, TexturesOfEveryFormatKeepTheirBytesAndRowOrder) {
    struct Case {
        const char* name;
        PixelFormat format;
    };
    constexpr Case kCases[] = {{"rgba8Unorm", PixelFormat::rgba8Unorm},
                               {"rgba8Unorm_srgb", PixelFormat::rgba8Unorm_srgb},
                               {"bgra8Unorm", PixelFormat::bgra8Unorm},
                               {"rgba16Float", PixelFormat::rgba16Float}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int w = 3, h = 2;
        const std::size_t row = std::size_t(w * bytesPerPixel(c.format));
        const std::size_t stride = row + std::size_t(2 * bytesPerPixel(c.format));  // two texels of padding
        std::vector<std::uint8_t> padded = sequence(stride * h);
        if (c.format == PixelFormat::rgba16Float) {
            // Keep the halves finite: a high byte below 0x7c is never Inf or NaN.
            for (std::size_t i = 1; i < padded.size(); i += 2) padded[i] &= 0x3f;
        }
        auto texture = device->makeTexture(c.format, w, h, padded, stride);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width(), w);
        EXPECT_EQ(texture->height(), h);
        EXPECT_EQ(texture->format(), c.format);
        std::vector<std::uint8_t> tight;
        for (int y = 0; y < h; ++y)
            tight.insert(tight.end(), padded.begin() + std::ptrdiff_t(stride * std::size_t(y)),
                         padded.begin() + std::ptrdiff_t(stride * std::size_t(y) + row));
        EXPECT_EQ(texture->readBytes(), tight);

        // replace with a tight stride, rows reversed: row 0 read back is the first row given.
        std::vector<std::uint8_t> reversed(tight.begin() + std::ptrdiff_t(row), tight.end());
        reversed.insert(reversed.end(), tight.begin(), tight.begin() + std::ptrdiff_t(row));
        ASSERT_TRUE(texture->replace(reversed, row));
        EXPECT_EQ(texture->readBytes(), reversed);
    }
}

TEST_F(DeviceTest, ImpossibleTexturesAreAbsent) {
    const std::vector<std::uint8_t> bytes(64, 1);
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 0, 4));
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 4, -1));
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 1 << 20, 1));
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 4, 4, std::span(bytes).first(63), 16));  // too short
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 4, 4, bytes, 15));  // stride not whole texels
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 4, 4, bytes, 12));  // stride below a row

    auto texture = device->makeTexture(PixelFormat::rgba8Unorm, 4, 4, bytes, 16);
    ASSERT_TRUE(texture);
    const std::vector<std::uint8_t> other(64, 9);
    EXPECT_FALSE(texture->replace(std::span(other).first(60), 16));
    EXPECT_EQ(texture->readBytes(), bytes);  // unchanged
}

TEST_F(DeviceTest, InjectedFailuresRefuseTheNextCreationsOnly) {
    failNextGpuCreations(GpuCreation::texture, 2);
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 2, 2));
    EXPECT_FALSE(device->makeTexture(PixelFormat::rgba8Unorm, 2, 2));
    EXPECT_TRUE(device->makeTexture(PixelFormat::rgba8Unorm, 2, 2));

    const std::byte bytes[16] = {};
    failNextGpuCreations(GpuCreation::buffer, 1);
    EXPECT_FALSE(device->makeBuffer(bytes));
    EXPECT_TRUE(device->makeBuffer(bytes));

    failNextGpuCreations(GpuCreation::commandBuffer, 1);
    EXPECT_FALSE(queue->commandBuffer());
    EXPECT_TRUE(queue->commandBuffer());
}

TEST_F(DeviceTest, ShadersThatDoNotCompileOrLinkAreAbsent) {
    EXPECT_FALSE(device->makeFunction(ShaderStage::fragment, "#version 330 core\nvoid main() { nonsense; }\n"));
    EXPECT_FALSE(device->lastShaderLog().empty());

    auto vertex = device->makeFunction(ShaderStage::vertex, kTriangle);
    auto fragment = device->makeFunction(ShaderStage::fragment, kWritePosition);
    ASSERT_TRUE(vertex && fragment);
    PipelineDescriptor swapped;
    swapped.vertex = fragment.get();
    swapped.fragment = vertex.get();
    EXPECT_FALSE(device->makePipeline(swapped));
    PipelineDescriptor missing;
    missing.vertex = vertex.get();
    EXPECT_FALSE(device->makePipeline(missing));
}

// Row 0 of a render target is where gl_FragCoord.y is 0.5, and a texture's
// row 0 is what v = 0 samples: no flip anywhere before presenting.
TEST_F(DeviceTest, RenderPassesKeepRowZeroFirst) {
    auto vertex = device->makeFunction(ShaderStage::vertex, kTriangle);
    auto fragment = device->makeFunction(ShaderStage::fragment, kWritePosition);
    ASSERT_TRUE(vertex && fragment);
    PipelineDescriptor descriptor;
    descriptor.vertex = vertex.get();
    descriptor.fragment = fragment.get();
    descriptor.colourFormat = PixelFormat::rgba16Float;
    auto pipeline = device->makePipeline(descriptor);
    ASSERT_TRUE(pipeline);
    auto target = device->makeTexture(PixelFormat::rgba16Float, 4, 3);
    ASSERT_TRUE(target);
    run([&](CommandBuffer& commandBuffer) {
        auto pass = commandBuffer.renderPass(*target);
        ASSERT_TRUE(pass);
        pass->setPipeline(*pipeline);
        pass->drawTriangles(3);
    });
    const auto texels = target->readFloats();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(channel(texels, 4, x, y, 0), float(x) + 0.5f);
            EXPECT_EQ(channel(texels, 4, x, y, 1), float(y) + 0.5f);
        }
    }
}

TEST_F(DeviceTest, SamplersDecodeSrgbAndClampAsAsked) {
    auto vertex = device->makeFunction(ShaderStage::vertex, kTriangle);
    auto fragment = device->makeFunction(ShaderStage::fragment, kSampleSource);
    ASSERT_TRUE(vertex && fragment) << device->lastShaderLog();
    struct Case {
        const char* name;
        PixelFormat format;
        SamplerAddress address;
        float inside;   // red inside the texture
        float outside;  // red beyond its edges
    };
    const float half = 128.0f / 255.0f;
    const float decoded = 0.215861f;  // sRGB 128 in linear light
    const Case kCases[] = {
        {"plain, clamp to edge", PixelFormat::rgba8Unorm, SamplerAddress::clampToEdge, half, half},
        {"plain, clamp to zero", PixelFormat::rgba8Unorm, SamplerAddress::clampToZero, half, 0},
        {"sRGB, clamp to edge", PixelFormat::rgba8Unorm_srgb, SamplerAddress::clampToEdge, decoded, decoded},
        {"sRGB, clamp to zero", PixelFormat::rgba8Unorm_srgb, SamplerAddress::clampToZero, decoded, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PipelineDescriptor descriptor;
        descriptor.vertex = vertex.get();
        descriptor.fragment = fragment.get();
        descriptor.colourFormat = PixelFormat::rgba16Float;
        descriptor.textureSlots = {"source"};
        descriptor.samplerAddress = c.address;
        auto pipeline = device->makePipeline(descriptor);
        ASSERT_TRUE(pipeline);
        const RgbaImage image = solidImage(2, 2, {128, 128, 128, 128});
        auto source = device->makeTexture(c.format, 2, 2, image.bytes, image.stride());
        auto target = device->makeTexture(PixelFormat::rgba16Float, 3, 1);
        ASSERT_TRUE(source && target);
        // Texel centres of the target sample u = -0.5, 0.5 and 1.5.
        Uniforms u;
        u.size = {3, 1};
        u.pane = {3, 0, -1, 0.5f};
        run([&](CommandBuffer& commandBuffer) {
            auto pass = commandBuffer.renderPass(*target);
            ASSERT_TRUE(pass);
            pass->setPipeline(*pipeline);
            pass->setUniforms(u);
            pass->setTexture(0, *source);
            pass->drawTriangles(3);
        });
        const auto texels = target->readFloats();
        EXPECT_NEAR(channel(texels, 3, 1, 0, 0), c.inside, 2e-3);
        EXPECT_NEAR(channel(texels, 3, 1, 0, 3), half, 2e-3);  // alpha is never decoded
        EXPECT_NEAR(channel(texels, 3, 0, 0, 0), c.outside, 2e-3);
        EXPECT_NEAR(channel(texels, 3, 2, 0, 0), c.outside, 2e-3);
    }
}

TEST_F(DeviceTest, BlitCopiesWholeTexturesOfTheSameSizeOnly) {
    const auto bytes = sequence(5 * 4 * 4);
    auto source = device->makeTexture(PixelFormat::bgra8Unorm, 5, 4, bytes, 20);
    auto same = device->makeTexture(PixelFormat::bgra8Unorm, 5, 4);
    auto other = device->makeTexture(PixelFormat::bgra8Unorm, 4, 5);
    ASSERT_TRUE(source && same && other);
    bool copied = false, refused = true;
    run([&](CommandBuffer& commandBuffer) {
        copied = commandBuffer.copy(*source, *same);
        refused = !commandBuffer.copy(*source, *other);
    });
    EXPECT_TRUE(copied);
    EXPECT_TRUE(refused);
    EXPECT_EQ(same->readBytes(), bytes);
}

TEST_F(DeviceTest, CompletedHandlersReportGpuTimeInCommitOrder) {
    auto target = device->makeTexture(PixelFormat::bgra8Unorm, 8, 8);
    auto vertex = device->makeFunction(ShaderStage::vertex, kTriangle);
    auto fragment = device->makeFunction(ShaderStage::fragment, kWritePosition);
    ASSERT_TRUE(target && vertex && fragment);
    PipelineDescriptor descriptor;
    descriptor.vertex = vertex.get();
    descriptor.fragment = fragment.get();
    auto pipeline = device->makePipeline(descriptor);
    ASSERT_TRUE(pipeline);

    std::vector<std::pair<int, double>> completed;
    for (int frame = 0; frame < 3; ++frame) {
        auto commandBuffer = queue->commandBuffer();
        ASSERT_TRUE(commandBuffer);
        if (auto pass = commandBuffer->renderPass(*target)) {
            pass->setPipeline(*pipeline);
            pass->drawTriangles(3);
        }
        commandBuffer->addCompletedHandler([&completed, frame](double ms) { completed.emplace_back(frame, ms); });
        commandBuffer->commit();
    }
    device->finish();
    device->poll();
    ASSERT_EQ(completed.size(), 3u);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(completed[std::size_t(frame)].first, frame);
        EXPECT_GE(completed[std::size_t(frame)].second, 0.0);
    }
    device->poll();  // each handler runs once
    EXPECT_EQ(completed.size(), 3u);
}

// Every GPU time reported is a duration, whatever the frame holds: drawing,
// only copies, nothing at all, or an upload; handlers collected as the loop
// does, once per frame without waiting, and at the end.
TEST_F(DeviceTest, GpuTimesOfManyFramesAreAllPlausibleDurations) {
    auto target = device->makeTexture(PixelFormat::bgra8Unorm, 64, 64);
    auto copy = device->makeTexture(PixelFormat::bgra8Unorm, 64, 64);
    auto vertex = device->makeFunction(ShaderStage::vertex, kTriangle);
    auto fragment = device->makeFunction(ShaderStage::fragment, kWritePosition);
    ASSERT_TRUE(target && copy && vertex && fragment);
    PipelineDescriptor descriptor;
    descriptor.vertex = vertex.get();
    descriptor.fragment = fragment.get();
    auto pipeline = device->makePipeline(descriptor);
    ASSERT_TRUE(pipeline);
    const auto bytes = sequence(64 * 64 * 4);

    enum class Frame { draw, copyOnly, empty, uploadThenDraw, drawThenCopy };
    struct Case {
        const char* name;
        std::vector<Frame> frames;  // repeated in turn
        bool measurable;            // every frame draws, so takes some time
    };
    // Drawing first: the process's first time query is the one a driver
    // may fail to start.
    const Case kCases[] = {
        {"drawing", {Frame::draw}, true},
        {"only copies", {Frame::copyOnly}, false},
        {"nothing", {Frame::empty}, false},
        {"a mix as the saver's frames come",
         {Frame::draw, Frame::drawThenCopy, Frame::empty, Frame::uploadThenDraw, Frame::copyOnly, Frame::draw},
         false},
    };
    constexpr int kFrames = 240;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<double> times;
        // No frame's GPU time can exceed the time all of them took to run:
        // a bound in the right unit (milliseconds) on any machine.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            auto commandBuffer = queue->commandBuffer();
            ASSERT_TRUE(commandBuffer);
            const Frame frame = c.frames[std::size_t(i) % c.frames.size()];
            if (frame == Frame::uploadThenDraw) target->replace(bytes, 64 * 4);
            if (frame != Frame::copyOnly && frame != Frame::empty) {
                auto pass = commandBuffer->renderPass(*target);
                ASSERT_TRUE(pass);
                pass->setPipeline(*pipeline);
                pass->drawTriangles(3);
            }
            if (frame == Frame::copyOnly || frame == Frame::drawThenCopy) commandBuffer->copy(*target, *copy);
            commandBuffer->addCompletedHandler([&times](double ms) { times.push_back(ms); });
            commandBuffer->commit();
            device->poll();
        }
        device->finish();
        device->poll();
        const double allMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(times.size(), std::size_t(kFrames));
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (c.measurable) EXPECT_GT(times[i], 0.0) << "frame " << i;
            else EXPECT_GE(times[i], 0.0) << "frame " << i;
            EXPECT_LE(times[i], allMs) << "frame " << i;
        }
    }
}

TEST_F(DeviceTest, HeadlessDeviceMakesNoWindowSurfaces) {
    EXPECT_FALSE(device->hasWindowSystem());
    EXPECT_FALSE(device->makeWindowSurface(0x200001));
    EXPECT_EQ(Device::headless(), device);  // one device per process
}

#ifndef NDEBUG
// Where the device's threading contract is checked (debug and sanitizer
// builds): a texture let go, or a call made, on another thread ends the
// process naming it, instead of a GL call on a thread with no context.
TEST_F(DeviceTest, ResourcesLetGoOrCallsMadeOffTheMainThreadEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto texture = device->makeTexture(PixelFormat::rgba8Unorm, 4, 4);
            std::thread([held = std::move(texture)]() mutable { held.reset(); }).join();
        },
        "texture release was called off the main thread");
    EXPECT_DEATH(std::thread([this] { device->poll(); }).join(), "poll was called off the main thread");
}
#endif

}  // namespace
}  // namespace orielux::test
