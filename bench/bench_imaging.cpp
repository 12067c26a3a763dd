// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/image.h"
#include "imaging/blur.h"
#include "imaging/resample.h"

namespace {

using namespace orielux;

// A busy picture: the speed of these operations does not depend on content,
// but constant bytes could flatter a cache or a branch.
RgbaImage testPicture(int width, int height) {
    RgbaImage image{width, height, PageVector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    std::uint32_t state = 12345;
    for (std::uint8_t& b : image.bytes) {
        state = state * 1664525u + 1013904223u;
        b = std::uint8_t(state >> 24);
    }
    return image;
}

// The blur of a glow, in place, with its buffers reused from call to call.
void BM_Blur(benchmark::State& state) {
    RgbaImage image = testPicture(int(state.range(0)), int(state.range(1)));
    const double sigmaPx = double(state.range(2));
    GaussianBlur blur;
    for (auto _ : state) {
        blur.apply(image, sigmaPx);
        benchmark::DoNotOptimize(image.bytes.data());
    }
}
BENCHMARK(BM_Blur)->Args({1440, 900, 8})->Args({1440, 900, 25})->Unit(benchmark::kMillisecond);

// The glass halved for the blaze (a new image each time, as in preparation).
void BM_Downscale(benchmark::State& state) {
    const RgbaImage image = testPicture(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        RgbaImage half = downscale(image, 0.5);
        benchmark::DoNotOptimize(half.bytes.data());
    }
}
BENCHMARK(BM_Downscale)->Args({2880, 1800})->Unit(benchmark::kMillisecond);

}  // namespace
