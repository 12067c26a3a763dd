// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "light/day.h"
#include "textures/haze.h"
#include "textures/kit.h"

namespace {

using namespace orielux;

void BM_SkyFbm(benchmark::State& state) {
    double x = 3.1;
    double y = 7.7;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Sky::fbm(x, y));
        x += 0.013;
        y += 0.007;
    }
}
BENCHMARK(BM_SkyFbm);

void BM_DayLight(benchmark::State& state) {
    double t = 0;
    for (auto _ : state) {
        Day::Light light = Day::light(t);
        benchmark::DoNotOptimize(light);
        t += 0.37;
    }
}
BENCHMARK(BM_DayLight);

void BM_Noise(benchmark::State& state) {
    const int size = int(state.range(0));
    for (auto _ : state) {
        auto image = Kit::noise(0x5EED, size);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Noise)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_Cords(benchmark::State& state) {
    const int size = int(state.range(0));
    for (auto _ : state) {
        auto image = Kit::cords(0xC04D5, size);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Cords)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_HazeImage(benchmark::State& state) {
    for (auto _ : state) {
        auto image = Haze::paint();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_HazeImage)->Unit(benchmark::kMillisecond);

}  // namespace
