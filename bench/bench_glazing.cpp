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
void BM_GlassPaint(benchmark::State& state) {
    const double w = double(state.range(0)), h = double(state.range(1));
    const Fit fit = Fit::forView({1440, 900});
    const double p = w / 1440;
    SplitMix64 rng(0x0123456789ABCDEFull);
    const WindowDesign design = WindowDesign::random(rng, nullptr);
    for (auto _ : state) {
        auto image = Glazier::render(design, {w, h}, fitTransform(fit, p), p * fit.s);
        if (!image) {
            state.SkipWithError("no image");
            return;
        }
        benchmark::DoNotOptimize(image->bytes.data());
    }
}
BENCHMARK(BM_GlassPaint)->Args({2880, 1800})->Args({1152, 720})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace orielux
