// SPDX-License-Identifier: MIT
// The drawing layer and the stone wall.

#include <benchmark/benchmark.h>

#include "base/fit.h"
#include "draw/context.h"
#include "draw/fit_transform.h"
#include "textures/stone.h"

namespace orielux {
namespace {

// The stone wall into a fresh bitmap of the given size, through the fit of a
// 1440 x 900 view at the painting scale that gives that size (1728 x 1080 is
// the full pass at 0.6 of pixel scale 2).
void BM_Stone(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Fit fit = Fit::forView({1440, 900});
    const double q = w / 1440.0;
    for (auto _ : state) {
        auto bitmap = Bitmap::create(w, h);
        if (!bitmap) {
            state.SkipWithError("no bitmap");
            return;
        }
        Context context(*bitmap);
        context.concat(fitTransform(fit, q));
        context.setInterpolation(Interpolation::high);
        Stone::paint(context, 0x5701E, {double(w), double(h)});
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_Stone)->Args({1728, 1080})->Unit(benchmark::kMillisecond);

// One copy-mode fill of a whole bitmap: the unit other figures are compared
// with in the same run.
void BM_UnitFill(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto bitmap = Bitmap::create(w, h);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    Context context(*bitmap);
    context.setBlendMode(BlendMode::copy);
    double level = 0;
    for (auto _ : state) {
        level = level > 0.5 ? 0.1 : 0.9;
        context.setFillColour({level, 0.5, 0.25, 1});
        context.fillRect({0, 0, double(w), double(h)});
    }
    benchmark::DoNotOptimize(bitmap->width());
}
BENCHMARK(BM_UnitFill)->Args({2880, 1800})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orielux
