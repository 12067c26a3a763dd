// SPDX-License-Identifier: MIT
#pragma once
// Shared set-up of the GPU tests: the process's headless device (the tests
// are skipped, not failed, where there is none), a command queue, and small
// helpers to make images and run a frame to completion.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/frame.h"
#include "base/image.h"
#include "gpu/device.h"

namespace orielux::test {

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = Device::headless();
        if (!device)
            GTEST_SKIP() << "no EGL display with an OpenGL 3.3 core context (Mesa's llvmpipe through "
                            "EGL_MESA_platform_surfaceless is needed)";
        queue = device->makeCommandQueue();
    }

    // Records with a fresh command buffer, commits and waits for the GPU.
    void run(const std::function<void(CommandBuffer&)>& record) {
        auto commandBuffer = queue->commandBuffer();
        ASSERT_TRUE(commandBuffer);
        record(*commandBuffer);
        commandBuffer->commit();
        device->finish();
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<CommandQueue> queue;
};

// An image whose every pixel is rgba.
inline RgbaImage solidImage(int width, int height, std::array<std::uint8_t, 4> rgba) {
    RgbaImage image{width, height, {}};
    image.bytes.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int i = 0; i < width * height; ++i) image.bytes.insert(image.bytes.end(), rgba.begin(), rgba.end());
    return image;
}

// An image painted by a function of the pixel.
inline RgbaImage paintedImage(int width, int height,
                              const std::function<std::array<std::uint8_t, 4>(int, int)>& paint) {
    RgbaImage image{width, height, PageVector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto rgba = paint(x, y);
            std::copy(rgba.begin(), rgba.end(), image.pixel(x, y));
        }
    }
    return image;
}

// A view of width x height points drawn at one pixel per point, with the
// reference world (1600 x 1000) fitted exactly: reference = pixel x 1600 / width.
inline Uniforms viewUniforms(int width, int height) {
    Uniforms u;
    u.size = {float(width), float(height)};
    u.raysUV = {1.0f / float(width), 1.0f / float(height), 1.0f / 162, 1.0f / 102};
    u.raysMap = {0, 0, float(width) / 1600.0f, 1};
    u.clear = {0, 0, 100, 0};
    return u;
}

// A sky map of 162 x 102 half floats, all 1.
inline std::shared_ptr<Texture> whiteSky(Device& device) {
    std::vector<std::uint8_t> halves;
    const std::uint8_t one[8] = {0x00, 0x3c, 0x00, 0x3c, 0x00, 0x3c, 0x00, 0x3c};  // 1.0 four times
    for (int i = 0; i < 162 * 102; ++i) halves.insert(halves.end(), one, one + 8);
    return device.makeTexture(PixelFormat::rgba16Float, 162, 102, halves, 162 * 8);
}

// Reads one channel of a texel from floats read back as four per texel.
inline float channel(const std::vector<float>& texels, int width, int x, int y, int c) {
    return texels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)];
}

}  // namespace orielux::test
