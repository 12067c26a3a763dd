// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/fit.h"
#include "base/image.h"
#include "dust/dust.h"
#include "dust/night_light.h"
#include "light/wall_light.h"

namespace {

using namespace orielux;

// A glass image of w x h pixels with coloured panes in a pattern, so that
// no cell is trivially uniform.
RgbaImage glassImage(int w, int h) {
    RgbaImage image{w, h, PageVector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            bool lead = (x % 37) < 3 || (y % 41) < 3;
            p[0] = lead ? 0 : std::uint8_t((x * 7 + y * 3) & 0xFF);
            p[1] = lead ? 0 : std::uint8_t((x * 5) & 0xFF);
            p[2] = lead ? 0 : std::uint8_t((y * 11) & 0xFF);
            p[3] = lead ? 0 : 255;
        }
    return image;
}

Transmission glassFor(int w, int h, double scale) {
    Fit fit = Fit::forView({w / scale, h / scale});
    return *Transmission::make(glassImage(w, h), fit, scale);
}

void BM_SkyGrid(benchmark::State& state) {
    double t = 150;
    for (auto _ : state) {
        std::vector<float> sky = WallLight::sky(t);
        benchmark::DoNotOptimize(sky.data());
        t += 1.0 / 64;
    }
}
BENCHMARK(BM_SkyGrid)->Unit(benchmark::kMillisecond);

void BM_WallLight(benchmark::State& state) {
    const Transmission glass = glassFor(1440, 900, 1);
    const std::vector<float> sky = WallLight::sky(150);
    for (auto _ : state) {
        WallLight light(glass, sky);
        benchmark::DoNotOptimize(light.rgb.data());
    }
}
BENCHMARK(BM_WallLight)->Unit(benchmark::kMillisecond);

void BM_Transmission(benchmark::State& state) {
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const double scale = 2;
    const RgbaImage image = glassImage(w, h);
    const Fit fit = Fit::forView({w / scale, h / scale});
    for (auto _ : state) {
        auto transmission = Transmission::make(image, fit, scale);
        benchmark::DoNotOptimize(transmission->rgb.data());
    }
}
BENCHMARK(BM_Transmission)->Args({2880, 1800})->Unit(benchmark::kMillisecond);

void BM_DustInstances(benchmark::State& state) {
    const double scale = 2;
    const Size view{1440, 900};
    const Fit fit = Fit::forView(view);
    const Transmission glass = glassFor(2880, 1800, scale);
    const WallLight light0(glass, WallLight::sky(150));
    const WallLight light1(glass, WallLight::sky(151));
    const AirLightEntry lights[] = {{&light0, {0.2, -0.3, 1}, 0.6}, {&light1, {0.21, -0.3, 1}, 0.4}};

    NightLight lamp;
    lamp.spot = {420, 980};
    lamp.colour = {1.0, 0.78, 0.5};
    lamp.pool = 380;
    lamp.poolStrength = 0.6;
    lamp.core = 14;
    lamp.coreStrength = 1.2;
    lamp.halo = 160;
    lamp.haloStrength = 0.5;
    lamp.shadows = {{500, 700, 1.2, 30, 0.6}};
    NightLight head;
    head.spot = {900, 1020};
    head.colour = {0.9, 0.92, 1.0};
    head.pool = 300;
    head.poolStrength = 0.5;
    head.core = 10;
    head.coreStrength = 1.0;
    head.halo = 120;
    head.haloStrength = 0.4;
    head.pair = 60;
    const NightLight night[] = {lamp, head};

    const Dust dust(160, 8, 0x5EED);
    double t = 10;
    for (auto _ : state) {
        std::vector<MoteInstance> motes = dust.instances(t, lights, 1.0, night, &glass, fit, scale, view);
        benchmark::DoNotOptimize(motes.data());
        t += 1.0 / 30;
    }
}
BENCHMARK(BM_DustInstances)->Unit(benchmark::kMicrosecond);

}  // namespace
