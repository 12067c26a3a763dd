// SPDX-License-Identifier: MIT
// A long run of one scene: thirty design changes, thirty cycles of 480 s of
// scene time, in a synchronous scene at a small size. Around each change
// (from 10 s before it to 15 s after) it ticks and draws every half second;
// in between, every eight seconds (a working tick there costs as much as
// one at a change, and a synchronous scene prepares the next design inline
// whenever the tick comes).
// Every change happens once per cycle at phase 405, never with the palette
// just shown; the GPU textures alive after each change are the same number
// every time; and the memory resident after the tenth change and after the
// thirtieth (the lowest of five changes each) differ by less than 5 %, and
// what the program variants first drawn in between take (a software
// renderer keeps each one's machine code: a frame that meets a rare mix of
// terms for the first time late in the run adds its variant then).
// Under the sanitizers, whose allocators keep freed memory aside for a
// while (so the resident set says nothing of leaks there; LeakSanitizer
// does), it makes eight changes and leaves the memory out.

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/canvas.h"
#include "scene/scene.h"
#include "support/sanitized.h"

namespace orielux {
namespace {

// Resident memory of this process in KiB, from /proc/self/statm.
// Freed heap memory that the allocator keeps for reuse (one arena per
// painting thread) is handed back first, so the figure is what is live.
long residentKiB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(Soak, ThirtyDesignChanges) {
    auto device = Device::headless();
    if (!device) GTEST_SKIP() << "no EGL display with OpenGL 3.3 core";
    auto queue = device->makeCommandQueue();
    auto canvas = Canvas::create(device, PixelFormat::bgra8Unorm);
    ASSERT_TRUE(canvas);
    auto drawable = device->makeTexture(PixelFormat::bgra8Unorm, 160, 100);
    ASSERT_TRUE(drawable);
    // Cycle time 400 at the start: the first change comes after 5 s.
    SceneSettings settings;
    settings.executor = &SceneExecutor::atOnce();
    settings.phase = 400;
    auto scene = OrieluxScene::create({160, 100}, 1, 0x50A4, canvas->sharedStore(), settings);

    struct Change {
        double start = 0;  // cycle time
        std::string from, to;
        int textures = 0;  // alive once it has ended
        long residentKiB = 0;
        int variants = 0;  // program variants made by then
    };
    std::vector<Change> changes;
    constexpr int kChanges = test::kSanitized ? 8 : 30;
    constexpr bool kResidentSaysSomething = !test::kSanitized;
    constexpr double kStep = 0.5;       // around the changes
    constexpr double kQuietStep = 8.0;  // in between
    const std::int64_t firstDay = scene->state().changedDay;
    for (double now = 0;;) {
        ASSERT_LT(now, 480.0 * (kChanges + 1)) << "the changes stopped coming";
        const double cycleTime = now + scene->state().dayStart;  // the first tick is at 0
        const double next = double(scene->state().changedDay + 1) * 480 + 405;
        const bool nearChange = scene->state().change || (cycleTime >= next - 10 && cycleTime < next + 15);
        scene->tick(now);
        auto commandBuffer = queue->commandBuffer();
        ASSERT_TRUE(commandBuffer);
        canvas->encode(*drawable, scene->nextFrame(now), *commandBuffer);
        commandBuffer->commit();
        device->poll();
        now += nearChange ? kStep : std::clamp(next - 10 - cycleTime, kStep, kQuietStep);

        const std::int64_t done = scene->state().changedDay - firstDay;
        if (scene->state().change && std::int64_t(changes.size()) == done) {
            Change change;
            change.start = cycleTime;
            change.from = scene->state().designs[std::size_t(scene->state().shown)]->palette.name;
            change.to = scene->state().designs[std::size_t(scene->state().change->to)]->palette.name;
            changes.push_back(change);
        }
        if (!changes.empty() && changes.back().textures == 0 && done == std::int64_t(changes.size())) {
            device->finish();
            device->poll();
            // Less the images the canvas keeps between frames, which come
            // and go with what the frames show.
            changes.back().textures = Texture::liveCount() - canvas->keptImages();
            changes.back().residentKiB = residentKiB();
            changes.back().variants = canvas->programs().variantsMade();
            if (done == kChanges) break;
        }
        ASSERT_LE(done, std::int64_t(changes.size()));
    }

    ASSERT_EQ(changes.size(), std::size_t(kChanges));
    for (int k = 0; k < kChanges; ++k) {
        SCOPED_TRACE("change " + std::to_string(k + 1));
        const Change& c = changes[std::size_t(k)];
        // Once per cycle, at the first half-second tick at or after phase 405.
        EXPECT_GE(c.start, 405 + 480.0 * k);
        EXPECT_LT(c.start, 405 + 480.0 * k + kStep);
        EXPECT_NE(c.from, c.to);
        if (k > 0) {
            EXPECT_EQ(c.from, changes[std::size_t(k - 1)].to);
        }
        EXPECT_EQ(c.textures, changes[0].textures);
    }
    long highest = 0;
    for (const Change& c : changes) highest = std::max(highest, c.residentKiB);
    if (!kResidentSaysSomething) {
        std::printf("soak: %d changes; live textures after each: %d; resident at most %ld KiB (not compared)\n",
                    kChanges, changes[0].textures, highest);
        return;
    }
    // The resident set swings by a few MiB from one change to the next
    // (thread stacks and arenas the allocator keeps after a painting); the
    // lowest reading of the five changes up to the tenth, and up to the
    // thirtieth, is what stays.
    auto floorUpTo = [&](int last) {
        long lowest = changes[std::size_t(last - 1)].residentKiB;
        for (int k = last - 5; k < last; ++k) lowest = std::min(lowest, changes[std::size_t(k)].residentKiB);
        return lowest;
    };
    const long tenth = floorUpTo(10), thirtieth = floorUpTo(30);
    // Measured here (llvmpipe): 1.6 to 2.2 MiB a variant.
    constexpr long kVariantKiB = 2048;
    const int lateVariants = changes[29].variants - changes[5].variants;
    const double growth = double(thirtieth - tenth - kVariantKiB * lateVariants) / double(tenth);
    EXPECT_LT(growth, 0.05) << "resident " << tenth << " KiB by the 10th change, " << thirtieth << " KiB by the 30th, "
                            << lateVariants << " program variants made between";
    std::printf(
        "soak: %d changes; live textures after each: %d; resident after the 1st change %ld KiB, lowest of "
        "the 6th-10th %ld KiB, of the 26th-30th %ld KiB, less %d variants made between (%+.2f %%), highest "
        "after any %ld KiB\n",
        kChanges, changes[0].textures, changes[0].residentKiB, tenth, thirtieth, lateVariants, 100 * growth, highest);
}

}  // namespace
}  // namespace orielux
