// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "base/queue.h"
#include "gpu/canvas.h"
#include "light/sun_clock.h"
#include "scene/prepare.h"
#include "scene/scene.h"
#include "scene/scene_probe.h"

namespace {

using namespace orielux;

// realSun: following the real sun at Paris at its civil dusk on an equinox
// (the same light as the cycle's 330).
std::shared_ptr<OrieluxScene> readyScene(Size size, double scale, bool synchronous = true, bool realSun = false) {
    auto device = Device::headless();
    if (!device) return nullptr;
    auto canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
    if (!canvas) return nullptr;
    SceneSettings settings;
    settings.executor = synchronous ? &SceneExecutor::atOnce() : &SceneExecutor::workerPools();
    settings.phase = 330;  // dusk: sun, glow and lamp all at work
    if (realSun) {
        const SunPlace paris{48.85, 2.35};
        const double dusk = *Sun::events(paris, Sun::noonNear(paris, Sun::unixDays(2025, 3, 20) + 43200)).civilDusk;
        settings.realSun = RealSun{paris, [dusk](double now) { return dusk + now; }};
    }
    return OrieluxScene::create(size, scale, 7, canvas->sharedStore(), settings);
}

// A working tick: the 80 x 50 sky-light map and its upload (the air light
// is already sampled and waiting).
// Arg: 1 following the real sun.
void BM_Tick(benchmark::State& state) {
    auto scene = readyScene({320, 200}, 1, true, state.range(0) != 0);
    if (!scene) return state.SkipWithError("no GPU");
    scene->tick(0);
    double now = 0;
    for (auto _ : state) {
        now += 0.1;
        SceneProbe probe(*scene);
        probe.tickDue();
        probe.airSampleUnderWay();  // this tick only maps the sky
        scene->tick(now);
    }
}
BENCHMARK(BM_Tick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One frame's uniforms and dust at dusk, with the lamp lit.
void BM_FrameCompose(benchmark::State& state) {
    auto scene = readyScene({1440, 900}, 2);
    if (!scene) return state.SkipWithError("no GPU");
    scene->tick(0);
    double now = 0.5;
    for (auto _ : state) {
        now += 1.0 / 30;
        auto frame = scene->frame(now);
        benchmark::DoNotOptimize(frame.second.data());
    }
}
BENCHMARK(BM_FrameCompose)->Unit(benchmark::kMicrosecond);

// The same over and over within the first ten seconds of dusk, so that the
// cycle and the real sun (Arg 1) show much the same: what following the
// real sun costs a frame.
void BM_FrameAtDusk(benchmark::State& state) {
    auto scene = readyScene({1440, 900}, 2, true, state.range(0) != 0);
    if (!scene) return state.SkipWithError("no GPU");
    scene->tick(0);
    int frame = 0;
    for (auto _ : state) {
        const double now = 0.5 + (frame++ % 300) / 30.0;
        auto composed = scene->frame(now);
        benchmark::DoNotOptimize(composed.second.data());
    }
}
BENCHMARK(BM_FrameAtDusk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The cycle time of a real moment: within one solar day (the day's events
// kept), and a new day each call (all of its events computed).
void BM_SunCycleTime(benchmark::State& state) {
    const SunPlace paris{48.85, 2.35};
    double t = Sun::unixDays(2025, 3, 20);
    const double step = state.range(0) ? 86400 : 1.0 / 30;
    for (auto _ : state) {
        t += step;
        benchmark::DoNotOptimize(Sun::cycleTimeAt(paris, t));
    }
}
BENCHMARK(BM_SunCycleTime)->Arg(0)->Arg(1);

// One air-light sample: the sky grid and the wall light through the glass.
void BM_AirLight(benchmark::State& state) {
    auto scene = readyScene({320, 200}, 1);
    if (!scene) return state.SkipWithError("no GPU");
    scene->tick(0);
    const Transmission& glass = *scene->state().transmissions[0];
    double t = 100;
    for (auto _ : state) {
        auto sky = WallLight::sky(t);
        WallLight light(glass, sky);
        benchmark::DoNotOptimize(light.rgb.data());
        t += 1;
    }
}
BENCHMARK(BM_AirLight)->Unit(benchmark::kMillisecond);

// The full pass of one design with the stone, as a preparation paints it.
void BM_Prepare(benchmark::State& state) {
    const Size size{double(state.range(0)), double(state.range(1))};
    const double k = double(state.range(2));
    const Fit fit = Fit::forView(size);
    SplitMix64 rng(3);
    const WindowDesign design = WindowDesign::random(rng, nullptr);
    for (auto _ : state) {
        auto pass = paintPass(design, size, k, 11, 0.6 * k, fit);
        benchmark::DoNotOptimize(pass);
    }
}
BENCHMARK(BM_Prepare)->Args({1440, 900, 2})->Unit(benchmark::kMillisecond)->Iterations(2);

// From a new scene to its first stored picture (the quick pass).
void BM_FirstPicture(benchmark::State& state) {
    const Size size{double(state.range(0)), double(state.range(1))};
    const double k = double(state.range(2));
    for (auto _ : state) {
        auto scene = readyScene(size, k, /*synchronous=*/false);
        if (!scene) return state.SkipWithError("no GPU");
        scene->tick(0);
        while (!canShow(scene->state().slots[0])) {
            // The quick pass's store arrives long before the full pass is done.
            while (mainQueue().pending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            mainQueue().drain();
        }
        state.PauseTiming();
        preparationQueue().waitIdle();
        mainQueue().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPicture)->Args({1440, 900, 2})->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The main-thread part of storing a full result: the texture uploads.
void BM_Store(benchmark::State& state) {
    const Size size{double(state.range(0)), double(state.range(1))};
    const double k = double(state.range(2));
    auto device = Device::headless();
    if (!device) return state.SkipWithError("no GPU");
    const Fit fit = Fit::forView(size);
    SplitMix64 rng(3);
    auto painted = paintDesign(WindowDesign::random(rng, nullptr), size, k, fit);
    auto stone = paintStone(11, size, 0.6 * k, fit);
    for (auto _ : state) {
        auto glass = PictureStore::texture(painted->glass, *device, PixelFormat::rgba8Unorm);
        auto blaze = PictureStore::texture(*painted->blaze, *device, PixelFormat::rgba8Unorm);
        auto bloom = PictureStore::texture(*painted->bloom, *device, PixelFormat::rgba8Unorm);
        auto rays = PictureStore::texture(*painted->rays, *device, PixelFormat::rgba8Unorm_srgb);
        auto wall = PictureStore::texture(*stone, *device, PixelFormat::rgba8Unorm);
        device->finish();
    }
}
BENCHMARK(BM_Store)->Args({1440, 900, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

// The main thread's longest single stall while a finished design goes into
// the textures of a live picture: the install, then one call a frame that
// fills for at most the budget (argument, microseconds; 0: everything in
// the install, as stills and clips do), the slot shown before cleared as at
// the end of a change, then ten quiet frames (one call each) before the
// next design. Counters, longest single calls in milliseconds: the first
// store (fresh storage, as for a new picture), every later store (a design
// change), and the quiet frames between (where a live canvas makes its
// spares); and the frames a store took. Fixed iterations, so that a run on
// its own (--benchmark_filter) starts with memory the process never
// touched, as a new picture does.
void BM_StoreStall(benchmark::State& state) {
    const Size size{1440, 900};
    const double k = 2;
    auto device = Device::headless();
    if (!device) return state.SkipWithError("no GPU");
    auto canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
    if (!canvas) return state.SkipWithError("no canvas");
    if (state.range(0) > 0) canvas->store().spreadUploads(double(state.range(0)) * 1e-6);
    const Fit fit = Fit::forView(size);
    SplitMix64 rng(3);
    auto painted = paintDesign(WindowDesign::random(rng, nullptr), size, k, fit);
    auto stone = paintStone(11, size, 0.6 * k, fit);
    if (!painted || !stone) return state.SkipWithError("no painting");
    DesignImages first;
    first.glass = std::make_shared<const RgbaImage>(painted->glass);
    first.blaze = std::make_shared<const RgbaImage>(*painted->blaze);
    first.bloom = std::make_shared<const RgbaImage>(*painted->bloom);
    first.rays = std::make_shared<const RgbaImage>(*painted->rays);
    first.stone = std::make_shared<const RgbaImage>(*stone);
    DesignImages later = first;
    later.stone = nullptr;  // a change brings no stone

    // Wall time, and the thread's own processor time (what the call costs
    // when other processes compete for the cores).
    using Clock = std::chrono::steady_clock;
    const auto threadMilliseconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    };
    double firstStore = 0, change = 0, between = 0, longestCpu = 0, frames = 0;
    int slot = 0;
    bool isFirst = true;
    for (auto _ : state) {
        const auto timed = [&](double& longest, auto&& call) {
            const auto start = Clock::now();
            const double startCpu = threadMilliseconds();
            call();
            device->finish();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            longestCpu = std::max(longestCpu, threadMilliseconds() - startCpu);
        };
        double& store = isFirst ? firstStore : change;
        timed(store, [&] { canvas->store().installDesign(slot, isFirst ? first : later); });
        while (canvas->store().installing(slot)) {
            timed(store, [&] { canvas->store().continueUploads(); });
            frames += 1;
        }
        timed(store, [&] { canvas->store().clearDesign(1 - slot); });
        for (int quiet = 0; quiet < 10; ++quiet) timed(between, [&] { canvas->store().continueUploads(); });
        slot = 1 - slot;
        isFirst = false;
    }
    state.counters["first_store_ms"] = firstStore;
    state.counters["change_ms"] = change;
    state.counters["between_ms"] = between;
    state.counters["longest_cpu_ms"] = longestCpu;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StoreStall)->Arg(0)->Arg(3000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Three monitors of different sizes started at once: the time from the start
// to each one's first stored picture (counters, milliseconds).
void BM_ThreeMonitorsFirstPictures(benchmark::State& state) {
    const Size sizes[3] = {{1920, 1080}, {1440, 900}, {1280, 1024}};
    for (auto _ : state) {
        std::shared_ptr<OrieluxScene> scenes[3];
        for (int i = 0; i < 3; ++i) {
            scenes[i] = readyScene(sizes[i], 1, /*synchronous=*/false);
            if (!scenes[i]) return state.SkipWithError("no GPU");
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto& scene : scenes) scene->tick(0);
        double firstAt[3] = {-1, -1, -1};
        for (int done = 0; done < 3;) {
            while (mainQueue().pending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            mainQueue().drain();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            for (int i = 0; i < 3; ++i) {
                if (firstAt[i] < 0 && canShow(scenes[i]->state().slots[0])) {
                    firstAt[i] = ms;
                    ++done;
                }
            }
        }
        state.counters["first_1920x1080_ms"] = firstAt[0];
        state.counters["first_1440x900_ms"] = firstAt[1];
        state.counters["first_1280x1024_ms"] = firstAt[2];
        state.PauseTiming();
        preparationQueue().waitIdle();
        mainQueue().drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThreeMonitorsFirstPictures)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
