// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "design/design.h"

namespace {

using namespace orielux;

void BM_WindowDesign(benchmark::State& state) {
    SplitMix64 rng(42);
    WindowDesign previous = WindowDesign::random(rng, nullptr);
    for (auto _ : state) {
        WindowDesign design = WindowDesign::random(rng, &previous);
        benchmark::DoNotOptimize(design.seed);
    }
}
BENCHMARK(BM_WindowDesign);

}  // namespace
