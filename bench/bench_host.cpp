// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "base/queue.h"
#include "host/offscreen_output.h"
#include "host/picture_registry.h"
#include "host/shared_picture.h"
#include "host/view.h"

namespace {

using namespace orielux;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A live view resized from 720 x 450 to 1440 x 900 points at scale 2: the
// time from the last change of size to the first frame of the new size's
// own picture, frames drawn at 30 a second in between (the settling, the
// quick painting and the filling of its textures).
void BM_ResizeToPicture(benchmark::State& state) {
    auto device = Device::headless();
    if (!device) return state.SkipWithError("no GPU");
    PictureSettings settings;
    settings.seed = 5;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = SaverView::create(std::make_unique<OffscreenOutput>(Size{720, 450}, 2),
                                      PictureRegistry::create(device, settings));
        auto& output = static_cast<OffscreenOutput&>(view->output());
        const auto frame = [&] {
            view->animateOneFrame(secondsNow());
            device->finish();
            mainQueue().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        };
        while (view->curtain() > 0) frame();  // the first size, open
        const auto first = view->picture();
        state.ResumeTiming();
        output.setBounds({1440, 900});
        while (view->picture() == first) frame();
        state.PauseTiming();
        view.reset();
        preparationQueue().waitIdle();
        mainQueue().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResizeToPicture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
