// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "base/fit.h"
#include "design/design.h"
#include "draw/fit_transform.h"
#include "glazing/glazier.h"

namespace orielux {
namespace {

// One design painted whole through the fit of a 1440 x 900 view, at the
// painting scale that gives the bitmap of the arguments: 2880 x 1800 is the
// full pass at pixel scale 2, 1152 x 720 the quick pass (0.4 of that).
void paintGlass(benchmark::State& state, const RenderOptions& options) {
    const double w = double(state.range(0)), h = double(state.range(1));
    const Fit fit = Fit::forView({1440, 900});
    const double p = w / 1440;
    SplitMix64 rng(0x0123456789ABCDEFull);
    const WindowDesign design = WindowDesign::random(rng, nullptr);
    for (auto _ : state) {
        auto image = Glazier::render(design, {w, h}, fitTransform(fit, p), p * fit.s, options);
        if (!image) {
            state.SkipWithError("no image");
            return;
        }
        benchmark::DoNotOptimize(image->bytes.data());
    }
}

// The fast painter on the calling thread alone.
void BM_GlassPaint(benchmark::State& state) { paintGlass(state, {GlassPainter::fast, 1}); }
BENCHMARK(BM_GlassPaint)->Args({2880, 1800})->Args({1152, 720})->Unit(benchmark::kMillisecond)->Iterations(2);

// The fast painter in bands on every core: elapsed time.
void BM_GlassPaintParallel(benchmark::State& state) { paintGlass(state, {GlassPainter::fast, 0}); }
BENCHMARK(BM_GlassPaintParallel)
    ->Args({2880, 1800})
    ->Args({1152, 720})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// The plain painter through the drawing context, the reference.
void BM_GlassPaintPlain(benchmark::State& state) { paintGlass(state, {GlassPainter::plain, 1}); }
BENCHMARK(BM_GlassPaintPlain)->Args({2880, 1800})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orielux
