// SPDX-License-Identifier: MIT
// The scene: its construction, its clock and schedule, what it hands the
// textures, and its frames. Every case but the whole frames runs without a
// GPU, against recorded textures.
//
// Sections:
//   >>construction and the clock
//   >>the textures        what crosses to the GPU side when results are stored
//   >>preparation
//   >>frame composition
//   >>the real sun        the light by the real day, the motion at the cycle's pace
//   >>whole frames        drawn through a real canvas, headless

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <numbers>
#include <string>
#include <utility>

#include "base/queue.h"
#include "gpu/canvas.h"
#include "light/sun_clock.h"
#include "scene/scene.h"
#include "scene/scene_probe.h"
#include "support/sanitized.h"

namespace orielux {
namespace {

// The picture's textures as the scene sees them, without a GPU: every call
// is logged, and what a slot holds is kept as the sizes of its images.
class RecordingTextures final : public PictureTextures {
public:
    struct Design {
        int glassWidth = 0;
        bool blaze = false, bloom = false, rays = false;
    };

    void clearAll() override {
        calls.push_back("clearAll");
        stoneWidth.reset();
        designs = {};
        light = {0, 0};
        skyMaps = 0;
    }
    bool needsHaze() const override { return !haze; }
    void installHaze(const RgbaImage&) override {
        calls.push_back("installHaze");
        haze = true;
    }
    bool installDesign(int slot, const DesignImages& images) override {
        calls.push_back("installDesign " + std::to_string(slot) + (images.stone ? " with stone" : ""));
        if (refuseGlass) return false;
        if (images.stone) stoneWidth = images.stone->width;
        designs[std::size_t(slot)] =
            Design{images.glass->width, bool(images.blaze), bool(images.bloom), bool(images.rays)};
        return true;
    }
    bool installing(int slot) const override { return filling[std::size_t(slot)]; }
    bool showing(int slot) const override { return shows[std::size_t(slot)]; }
    void clearDesign(int slot) override {
        calls.push_back("clearDesign " + std::to_string(slot));
        designs[std::size_t(slot)].reset();
    }
    void newLightMap(std::span<const std::uint8_t> rgba, int columns, int rows, bool first) override {
        calls.push_back(first ? "newLightMap first" : "newLightMap");
        EXPECT_EQ(rgba.size(), std::size_t(columns) * std::size_t(rows) * 4);
        ++maps;
        light = first ? std::array<int, 2>{maps, maps} : std::array<int, 2>{light[1], maps};
    }
    void newSkyMap(std::span<const float> rgba, int columns, int rows) override {
        calls.push_back("newSkyMap");
        EXPECT_EQ(rgba.size(), std::size_t(columns) * std::size_t(rows) * 4);
        ++skyMaps;
    }

    bool refuseGlass = false;                   // every glass texture is refused
    std::array<bool, 2> filling{false, false};  // the slot's textures are still being filled
    std::array<bool, 2> shows{false, false};    // the slot shows a design, though another fills behind it
    std::vector<std::string> calls;
    bool haze = false;
    std::optional<int> stoneWidth;
    std::array<std::optional<Design>, 2> designs;
    int maps = 0;                    // light maps made so far, numbered from 1
    std::array<int, 2> light{0, 0};  // the older and newer light map's number; 0: none
    int skyMaps = 0;
};

// Scenes without a GPU, their textures recorded, at small sizes so that the
// synchronous painting stays quick.
class SceneTest : public testing::Test {
protected:
    std::shared_ptr<OrieluxScene> makeScene(std::uint64_t seed = 42, Size size = {160, 100}, double scale = 1,
                                            bool synchronous = true) {
        textures_ = std::make_shared<RecordingTextures>();
        SceneSettings settings;
        settings.executor = synchronous ? &SceneExecutor::atOnce() : &SceneExecutor::workerPools();
        settings.phase = phase_;
        return OrieluxScene::create(size, scale, seed, textures_, settings);
    }

    // Ticks from `from` to `to` seconds of media time in steps of `step`.
    static void run(OrieluxScene& scene, double from, double to, double step = 0.1) {
        for (double now = from; now <= to + 1e-9; now += step) scene.tick(now);
    }

    std::optional<double> phase_;                  // the starting cycle time of the scenes made next
    std::shared_ptr<RecordingTextures> textures_;  // the last scene's
};

// >>construction and the clock

TEST_F(SceneTest, ConstructionTakesThePhaseOrDrawsIt) {
    // How the text of ORIELUX_PHASE becomes a phase is the settings' test.
    struct Case {
        const char* name;
        std::optional<double> phase;  // absent: drawn from the seed
        std::int64_t changedDay;      // when given
    };
    const Case cases[] = {
        {"before the change", 400, -1}, {"at the change", 405, 0},      {"a later cycle", 1000, 1},
        {"negative zero", -0.0, -1},    {"a negative phase", -350, -2}, {"none", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phase_ = c.phase;
        auto scene = makeScene(7);
        SplitMix64 expected(7);
        if (c.phase) {
            EXPECT_EQ(scene->state().dayStart, *c.phase);
            EXPECT_EQ(scene->state().changedDay, c.changedDay);
        } else {
            EXPECT_EQ(scene->state().dayStart, expected.uniform(0, 480));
        }
        // Then the night seed and the dust seed, in that order, and the first
        // preparation: its design and its stone seed.
        EXPECT_EQ(scene->state().nightSeed, expected.next());
        const Dust reference(160, 8, expected.next());
        EXPECT_EQ(scene->state().dust->motes, reference.motes);
        const WindowDesign first = WindowDesign::random(expected, nullptr);
        const std::uint64_t stoneSeed = expected.next();
        ASSERT_TRUE(scene->state().firstPreparation);
        EXPECT_EQ(scene->state().firstPreparation->design, first);
        EXPECT_EQ(scene->state().firstPreparation->stoneSeed, stoneSeed);
        EXPECT_EQ(scene->state().schedule.generator(), expected);
    }
}

TEST_F(SceneTest, ScaleBelowOneCountsAsOneAndTheFitFollowsTheSize) {
    auto scene = makeScene(1, {1440, 900}, 0.5);
    EXPECT_EQ(scene->state().scale, 1);
    EXPECT_NEAR(scene->state().fit.s, 0.954, 1e-12);
    EXPECT_NEAR(scene->state().fit.ox, -43.2, 1e-9);
}

TEST_F(SceneTest, TwoScenesWithOneSeedAgree) {
    auto a = makeScene(99), b = makeScene(99);
    EXPECT_EQ(a->state().dayStart, b->state().dayStart);
    EXPECT_EQ(a->state().nightSeed, b->state().nightSeed);
    EXPECT_EQ(a->state().dust->motes, b->state().dust->motes);
}

TEST_F(SceneTest, WorkingTicksAreAtLeast85MillisecondsApart) {
    phase_ = 100;
    auto scene = makeScene();
    std::vector<double> working;
    for (int i = 0; i < 8; ++i) {
        const double now = 10 + 0.05 * i;
        scene->tick(now);
        if (scene->state().lastTick == now) working.push_back(now);
    }
    EXPECT_EQ(working, (std::vector<double>{10, 10.1, 10.2, 10.3}));
    EXPECT_EQ(scene->state().origin, 10);
}

TEST_F(SceneTest, TheFirstTickPreparesAndShowsTheFirstDesignWithItsLight) {
    phase_ = 100;
    auto scene = makeScene();
    SplitMix64 expected(42);
    expected.next();  // the night seed
    expected.next();  // the dust seed
    WindowDesign first = WindowDesign::random(expected, nullptr);
    expected.next();  // the stone seed

    scene->tick(5);
    ASSERT_EQ(scene->state().slots[0], SlotState::ready);
    EXPECT_EQ(scene->state().slots[1], SlotState::empty);
    EXPECT_FALSE(scene->state().firstPreparation);
    EXPECT_EQ(scene->state().designs[0], first);
    EXPECT_EQ(scene->state().schedule.generator(), expected);
    ASSERT_TRUE(textures_->designs[0]);
    EXPECT_EQ(textures_->designs[0]->glassWidth, 160);
    EXPECT_TRUE(textures_->designs[0]->blaze && textures_->designs[0]->bloom && textures_->designs[0]->rays);
    EXPECT_TRUE(textures_->stoneWidth);
    EXPECT_TRUE(scene->state().transmissions[0]);
    EXPECT_EQ(scene->state().openedAt, 0);
    // The first map sets both light entries to the same texture.
    EXPECT_EQ(textures_->light, (std::array<int, 2>{1, 1}));
    EXPECT_EQ(scene->state().lightTimes, (std::pair<double, double>{0, 0.1}));
    // The first air light is sampled at once, at T and T + 1.
    ASSERT_TRUE(scene->state().air[0] && scene->state().air[1]);
    EXPECT_EQ(scene->state().air[0]->cycleTime, 100);
    EXPECT_EQ(scene->state().air[1]->cycleTime, 101);
}

TEST_F(SceneTest, NothingRunsBeforeTheFirstDesignIsReady) {
    phase_ = 100;
    auto scene = makeScene(3, {160, 100}, 1, /*synchronous=*/false);
    scene->tick(0);
    EXPECT_EQ(scene->state().slots[0], SlotState::preparing);
    scene->tick(0.2);
    EXPECT_FALSE(scene->state().openedAt);
    EXPECT_EQ(scene->state().lightTimes, (std::pair<double, double>{-1, -1}));
    EXPECT_FALSE(scene->state().air[0]);
    EXPECT_EQ(textures_->maps, 0);

    // The quick pass is stored before the full one.
    preparationQueue().waitIdle();
    ASSERT_EQ(mainQueue().pending(), 2u);
    mainQueue().drain();
    EXPECT_EQ(scene->state().slots[0], SlotState::ready);
}

TEST_F(SceneTest, AQueuedPreparationOfASceneThatIsGoneIsDropped) {
    phase_ = 100;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < preparationQueue().workers(); ++i)
        preparationQueue().post([released] { released.wait(); });  // keeps every worker busy
    auto scene = makeScene(3, {160, 100}, 1, /*synchronous=*/false);
    scene->tick(0);
    EXPECT_EQ(scene->state().slots[0], SlotState::preparing);
    scene.reset();
    release.set_value();
    preparationQueue().waitIdle();
    EXPECT_EQ(mainQueue().pending(), 0u);  // nothing painted, nothing to store
}

TEST_F(SceneTest, AQuickPassIsStoredFirstAndTheFullOneReplacesIt) {
    phase_ = 100;
    auto scene = makeScene(3, {160, 100}, 1, /*synchronous=*/false);
    scene->tick(0);
    preparationQueue().waitIdle();
    ASSERT_EQ(mainQueue().pending(), 2u);
    mainQueue().drain();
    // The full pass (160 wide, not the quick 64) was stored last.
    ASSERT_TRUE(textures_->designs[0]);
    EXPECT_EQ(textures_->designs[0]->glassWidth, 160);
    EXPECT_EQ(textures_->stoneWidth, 96);
    EXPECT_EQ(textures_->calls, (std::vector<std::string>{"clearAll", "installHaze", "installDesign 0 with stone",
                                                          "installDesign 0 with stone"}));
    EXPECT_EQ(scene->state().slots[0], SlotState::ready);
}

// An executor of the test's own, which holds every task until the test runs
// it: the scene's work goes where its executor puts it and nowhere else.
class HeldExecutor final : public SceneExecutor {
public:
    bool runsAtOnce() const override { return false; }
    void paint(Task task) override { paintings.push_back(std::move(task)); }
    void sampleAir(Task task) override { samples.push_back(std::move(task)); }
    void toMain(Task task) override { results.push_back(std::move(task)); }
    // Runs and forgets the tasks held in `tasks`.
    static void runAll(std::vector<Task>& tasks) {
        for (Task& task : std::exchange(tasks, {})) task();
    }
    // A 160 x 100 scene of seed 3 at phase 100 whose work this holds.
    std::shared_ptr<OrieluxScene> scene(const std::shared_ptr<RecordingTextures>& textures) {
        SceneSettings settings;
        settings.executor = this;
        settings.phase = 100;
        return OrieluxScene::create({160, 100}, 1, 3, textures, settings);
    }
    std::vector<Task> paintings, samples, results;
};

TEST_F(SceneTest, TheScenesWorkGoesThroughTheExecutorItIsMadeWith) {
    HeldExecutor executor;
    auto textures = std::make_shared<RecordingTextures>();
    auto scene = executor.scene(textures);
    scene->tick(0);
    ASSERT_EQ(executor.paintings.size(), 1u);
    EXPECT_EQ(scene->state().slots[0], SlotState::preparing);
    HeldExecutor::runAll(executor.paintings);
    ASSERT_EQ(executor.results.size(), 2u);  // the quick picture and the full one
    EXPECT_FALSE(textures->designs[0]);      // nothing stored before the results run
    HeldExecutor::runAll(executor.results);
    EXPECT_EQ(scene->state().slots[0], SlotState::ready);
    ASSERT_TRUE(textures->designs[0]);
    EXPECT_EQ(textures->designs[0]->glassWidth, 160);

    // The first air samples are taken at once; the next ones through it.
    scene->tick(0.1);
    ASSERT_TRUE(scene->state().air[1]);
    EXPECT_TRUE(executor.samples.empty());
    scene->tick(0.2);
    ASSERT_EQ(executor.samples.size(), 1u);
    HeldExecutor::runAll(executor.samples);
    ASSERT_EQ(executor.results.size(), 1u);
    EXPECT_FALSE(scene->state().airPending);
    HeldExecutor::runAll(executor.results);
    EXPECT_TRUE(scene->state().airPending);

    // A painting that runs after its scene is gone paints nothing.
    scene->tick(300);  // T = 400: the next design is due
    ASSERT_EQ(executor.paintings.size(), 1u);
    scene.reset();
    HeldExecutor::runAll(executor.paintings);
    EXPECT_TRUE(executor.results.empty());
}

TEST_F(SceneTest, TheDesignChangesOncePerCycleAtPhase405) {
    phase_ = 100;
    auto scene = makeScene(11);
    EXPECT_EQ(scene->state().changedDay, -1);
    run(*scene, 0, 259.5, 0.5);  // T = 359.5
    EXPECT_FALSE(scene->state().designs[1]);
    run(*scene, 260, 260);  // T = 360: the next design is prepared
    ASSERT_TRUE(scene->state().designs[1]);
    EXPECT_EQ(scene->state().slots[1], SlotState::ready);
    EXPECT_NE(scene->state().designs[1]->palette.name, scene->state().designs[0]->palette.name);
    run(*scene, 260.5, 304.5, 0.5);
    EXPECT_FALSE(scene->state().change);
    run(*scene, 305, 305);  // T = 405
    ASSERT_TRUE(scene->state().change);
    EXPECT_EQ(scene->state().change->to, 1);
    EXPECT_EQ(scene->state().change->start, 305);
    run(*scene, 305.5, 316.5, 0.5);
    EXPECT_EQ(scene->state().shown, 0);
    run(*scene, 317, 317);
    EXPECT_EQ(scene->state().shown, 1);
    EXPECT_FALSE(scene->state().change);
    EXPECT_EQ(scene->state().changedDay, 0);
    EXPECT_EQ(scene->state().slots[0], SlotState::empty);
    EXPECT_FALSE(textures_->designs[0]);
    EXPECT_TRUE(scene->state().designs[0]);  // kept until a new preparation overwrites it
}

TEST_F(SceneTest, AChangeWaitsForItsDesignThenStartsAtTheNextWorkingTick) {
    phase_ = 400;
    auto scene = makeScene(5);
    scene->tick(0);  // T = 400: the first design, and at once the next (T >= 405 - 45)
    ASSERT_EQ(scene->state().slots, (std::array{SlotState::ready, SlotState::ready}));
    // Pretend the next design's painting is still under way past the change.
    SceneProbe(*scene).stillPreparing(1);
    run(*scene, 0.1, 30, 0.5);
    EXPECT_FALSE(scene->state().change);
    SceneProbe(*scene).emptySlot(1);
    scene->tick(30.5);  // prepares it (synchronously) and starts the change at once
    ASSERT_TRUE(scene->state().change);
    EXPECT_EQ(scene->state().change->start, 30.5);
}

TEST_F(SceneTest, AirLightSwitchesGlassAtTheMiddleOfAChange) {
    phase_ = 400;
    auto scene = makeScene(5);
    run(*scene, 0, 5.0, 0.5);  // T = 405: the change begins
    ASSERT_TRUE(scene->state().change);
    auto outgoing = scene->state().transmissions[0];
    auto incoming = scene->state().transmissions[1];
    ASSERT_TRUE(outgoing && incoming);
    // Make the two glasses tell apart through the wall light: the incoming
    // one is all dark.
    auto dark = std::make_shared<Transmission>(*incoming);
    std::fill(dark->rgb.begin(), dark->rgb.end(), 0.0f);
    SceneProbe(*scene).transmission(1, dark);
    const double start = scene->state().change->start;
    auto sampleAt = [&](double k) {
        SceneProbe(*scene).airSamplesDue();
        scene->tick(*scene->state().origin + start + 12 * k);
        // The newest sample: one more in sequence, or a new pair at the clock.
        return scene->state().airPending ? scene->state().airPending : scene->state().air[1];
    };
    auto atPointFour = sampleAt(0.4);
    ASSERT_TRUE(atPointFour);
    EXPECT_GT(*std::max_element(atPointFour->light.rgb.begin(), atPointFour->light.rgb.end()), 0);
    auto atHalf = sampleAt(0.5);
    ASSERT_TRUE(atHalf);
    EXPECT_EQ(*std::max_element(atHalf->light.rgb.begin(), atHalf->light.rgb.end()), 0);
}

// A scene of another size that joins one on show, at several moments of the
// other's life: it shows the same design at the same cycle time, its curtain
// open at once, and both keep changing designs together. Each moment is a
// test of its own, so that they run side by side.
struct JoinCase {
    double joinAt;  // media time; the first scene started at 0 at cycle time 100
    const char* moment;
};
class JoiningSceneTest : public SceneTest, public testing::WithParamInterface<JoinCase> {};

TEST_P(JoiningSceneTest, ShowsTheDesignAndTimeOfTheSceneOnShow) {
    const JoinCase& c = GetParam();
    // Ticks every 2.5 s around the changes at phase 405, every 10 s elsewhere:
    // a working tick costs the same wherever it falls, and only the change
    // windows need a fine step.
    const auto step = [](double now) {
        const double phase = std::fmod(100 + now, 480);
        return phase >= 390 && phase < 425 ? 2.5 : 10.0;
    };
    phase_ = 100;
    auto first = makeScene(21);
    for (double now = 0; now < c.joinAt; now += step(now)) first->tick(now);
    first->tick(c.joinAt);
    ASSERT_TRUE(first->joinPoint());
    SceneSettings settings;
    settings.executor = &SceneExecutor::atOnce();
    settings.phase = phase_;
    settings.join = first->joinPoint();
    auto second = OrieluxScene::create({200, 130}, 1, 21, std::make_shared<RecordingTextures>(), settings);
    for (double now = c.joinAt; now <= c.joinAt + 500; now += step(now)) {
        first->tick(now);
        second->tick(now);
        ASSERT_EQ(second->cycleTimeAt(now), first->cycleTimeAt(now)) << now;
        const auto& a = first->state();
        const auto& b = second->state();
        // Compare only once the joining scene has caught up with a change
        // under way when it joined.
        if (a.change || b.change) continue;
        ASSERT_EQ(b.designs[std::size_t(b.shown)], a.designs[std::size_t(a.shown)]) << now;
        EXPECT_EQ(second->curtainAt(now), 0) << now;
    }
    EXPECT_EQ(second->state().changedDay, first->state().changedDay);
}

INSTANTIATE_TEST_SUITE_P(Moments, JoiningSceneTest,
                         testing::Values(JoinCase{1, "JustAfterTheFirstDesign"},
                                         JoinCase{280, "WithTheNextDesignPreparedBeforeTheChange"},
                                         JoinCase{310, "DuringTheFirstChange"}, JoinCase{800, "AfterTheSecondChange"}),
                         [](const testing::TestParamInfo<JoinCase>& info) { return info.param.moment; });

// A scene joining one on show at its first tick, from any day start: just
// below a change moment, far from zero where the clock's steps are coarse,
// and at either end of the day starts accepted. The two count the same
// changed day from the start and through the next change, and show the same
// designs.
TEST_F(SceneTest, AJoiningSceneCountsTheSameChangedDayAtEveryPhase) {
    struct Case {
        const char* name;
        double phase;
    };
    const Case cases[] = {
        {"just below the change at -3915", -3915.0000000000005},
        {"just below the change at -1995", -1995.0000000000002},
        {"just below the change at -75", std::nextafter(-75.0, -480.0)},
        {"just below the change at 405", std::nextafter(405.0, 0.0)},
        {"at the change at 405", 405},
        {"negative zero", -0.0},
        {"1e16", 1e16},
        {"a change moment rounded onto 1e16 + 244", 1.0000000000000244e16},
        {"1e18", 1e18},
        {"just above 1e18", 1.0000000000000003e18},
        {"the highest accepted", 0x1.dffffffffffffp71},
        {"the lowest accepted", -0x1.dffffffffffffp71},
    };
    // Each case stops at its first disagreement and the next one runs. The
    // two scenes are compared every half second through the first change;
    // under the sanitizers, which look for faults in memory and threads
    // rather than in the counting, every second and a half.
    constexpr double kStep = test::kSanitized ? 1.5 : 0.5;
    auto joinAt = [this](double phase) {
        phase_ = phase;
        auto first = makeScene(21);
        first->tick(0);
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = phase_;
        settings.join = first->joinPoint();
        auto second = OrieluxScene::create({200, 130}, 1, 21, std::make_shared<RecordingTextures>(), settings);
        for (double now = 0; now <= 15; now += kStep) {
            first->tick(now);
            second->tick(now);
            const SceneState& a = first->state();
            const SceneState& b = second->state();
            ASSERT_EQ(b.changedDay, a.changedDay) << "at " << now;
            ASSERT_EQ(b.change.has_value(), a.change.has_value()) << "at " << now;
            if (!a.change) {
                ASSERT_EQ(b.designs[std::size_t(b.shown)], a.designs[std::size_t(a.shown)]) << "at " << now;
            }
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        joinAt(c.phase);
    }
}

// The air samples against the clock at a -speed: the media clock advances by
// `speed` cycle seconds per real second, a working tick every 85 real ms.
// A background request for samples takes `computeTicks` ticks to come back
// (the real queue runs it; its result is handed over only then), or none on
// a synchronous scene. Once warmed up, the clock never runs more than one
// sample interval past the newer sample, nor the older one more than an
// interval ahead of the clock.
struct AirCase {
    double speed;
    bool synchronous;
    int computeTicks;
};
class AirSampleTest : public SceneTest, public testing::WithParamInterface<AirCase> {};

TEST_P(AirSampleTest, SamplesKeepUpWithTheClock) {
    const AirCase& c = GetParam();
    phase_ = 100;
    auto scene = makeScene(7, {160, 100}, 1, c.synchronous);
    const double tick = OrieluxScene::kTickInterval * c.speed;
    double now = 0;
    scene->tick(now);
    preparationQueue().waitIdle();
    mainQueue().drain();
    int waited = 0;
    double worstLag = -1e9, worstLead = -1e9;
    for (int i = 1; i <= 100; ++i) {
        now = i * tick;
        if (scene->state().airBusy && ++waited >= c.computeTicks) {
            airLightQueue().waitIdle();
            mainQueue().drain();
            waited = 0;
        }
        scene->tick(now);
        const auto& air = scene->state().air;
        ASSERT_TRUE(air[0] && air[1]);
        if (i < 20) continue;  // warming up
        const double cycleTime = *scene->cycleTimeAt(now);
        const double interval = air[1]->cycleTime - air[0]->cycleTime;
        worstLag = std::max(worstLag, cycleTime - air[1]->cycleTime - interval);
        worstLead = std::max(worstLead, air[0]->cycleTime - cycleTime - interval);
    }
    EXPECT_LE(worstLag, 1e-9);
    EXPECT_LE(worstLead, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Speeds, AirSampleTest,
                         testing::Values(AirCase{1, true, 0}, AirCase{20, true, 0}, AirCase{100, true, 0},
                                         AirCase{1, false, 2}, AirCase{20, false, 3}, AirCase{100, false, 3},
                                         AirCase{10000, false, 4}),
                         [](const testing::TestParamInfo<AirCase>& info) {
                             return "Speed" + std::to_string(int(info.param.speed)) +
                                    (info.param.synchronous ? "Inline" : "Queued");
                         });

// One request that takes long (the process stopped for seconds, say)
// spaces the next samples out once; then they are a second apart again.
TEST_F(SceneTest, AfterOneSlowAirRequestSamplesAreASecondApartAgain) {
    phase_ = 100;
    auto scene = makeScene(7, {160, 100}, 1, /*synchronous=*/false);
    scene->tick(0);
    preparationQueue().waitIdle();
    mainQueue().drain();
    const double tick = OrieluxScene::kTickInterval;
    for (int i = 1; i <= 200; ++i) {
        // Every request comes back by the next tick, but the one made at
        // tick 39 or so takes about 60.
        if (scene->state().airBusy && (i < 40 || i > 100)) {
            airLightQueue().waitIdle();
            mainQueue().drain();
        }
        scene->tick(i * tick);
    }
    const auto& air = scene->state().air;
    EXPECT_EQ(scene->state().airInterval, 1);
    EXPECT_EQ(air[1]->cycleTime - air[0]->cycleTime, 1);
    const double cycleTime = *scene->cycleTimeAt(200 * tick);
    EXPECT_LE(air[0]->cycleTime, cycleTime);
    EXPECT_GT(air[1]->cycleTime, cycleTime);
}

// At the ordinary speed the samples follow one another a second apart, from
// the cycle time of the first working tick on.
TEST_F(SceneTest, AtSpeedOneAirSamplesAreOneSecondApartInSequence) {
    phase_ = 100;
    auto scene = makeScene(7);
    scene->tick(0);
    const double first = scene->state().air[0]->cycleTime;
    run(*scene, 0.1, 29.95, 0.1);
    const auto& air = scene->state().air;
    const double cycleTime = *scene->cycleTimeAt(scene->lastWorkingTick());
    EXPECT_EQ(air[1]->cycleTime - air[0]->cycleTime, 1);
    EXPECT_NEAR(air[0]->cycleTime, first + std::floor(cycleTime - first), 1e-9);
    EXPECT_EQ(scene->state().airInterval, 1);
}

// >>the textures

TEST_F(SceneTest, ASlotIsReadyOnlyOnceItsTexturesAreFilled) {
    // The first design: the curtain stays closed while its textures fill.
    phase_ = 100;
    auto scene = makeScene(4);
    textures_->filling[0] = true;
    run(*scene, 0, 1);
    EXPECT_EQ(scene->state().slots[0], SlotState::filling);
    EXPECT_FALSE(scene->state().openedAt);
    EXPECT_EQ(scene->nextFrame(1).uniforms.curtain, 1);
    EXPECT_EQ(std::count(textures_->calls.begin(), textures_->calls.end(), "installDesign 0 with stone"), 1)
        << "painted once, not again while filling";
    textures_->filling[0] = false;
    scene->tick(1.01);  // sooner than the next working tick: the first design shows at once
    EXPECT_EQ(scene->state().slots[0], SlotState::ready);
    EXPECT_TRUE(scene->state().openedAt);

    // The next design: no change starts, and none is painted again, until
    // its textures are filled.
    phase_ = 400;
    scene = makeScene(5);
    textures_->filling[1] = true;
    scene->tick(0);  // T = 400: the first design, and at once the next
    ASSERT_EQ(scene->state().slots[0], SlotState::ready);
    EXPECT_EQ(scene->state().slots[1], SlotState::filling);
    run(*scene, 0.1, 10, 0.5);
    EXPECT_FALSE(scene->state().change);
    EXPECT_EQ(std::count(textures_->calls.begin(), textures_->calls.end(), "installDesign 1"), 1);
    textures_->filling[1] = false;
    scene->tick(9.65);  // the change keeps the working ticks' schedule
    EXPECT_EQ(scene->state().slots[1], SlotState::filling);
    scene->tick(10.5);
    EXPECT_EQ(scene->state().slots[1], SlotState::ready);
    ASSERT_TRUE(scene->state().change);
    EXPECT_EQ(scene->state().change->start, 10.5);
}

// The full picture stored while the quick one still fills does not hold
// the first picture back: the slot can show once the quick one is in.
TEST_F(SceneTest, TheFirstDesignShowsOnceItsQuickPictureIsInThoughTheFullOneStillFills) {
    HeldExecutor executor;
    auto textures = std::make_shared<RecordingTextures>();
    auto scene = executor.scene(textures);
    scene->tick(0);
    HeldExecutor::runAll(executor.paintings);
    ASSERT_EQ(executor.results.size(), 2u);
    textures->filling[0] = true;
    HeldExecutor::runAll(executor.results);  // the quick picture, then the full one behind it
    scene->tick(0.01);
    EXPECT_EQ(scene->state().slots[0], SlotState::filling);
    EXPECT_FALSE(scene->state().openedAt);
    textures->shows[0] = true;  // the quick picture is in
    scene->tick(0.02);          // at once, not at the next working tick
    EXPECT_EQ(scene->state().slots[0], SlotState::ready);
    EXPECT_TRUE(scene->state().openedAt);
}

TEST_F(SceneTest, ARefusedGlassLeavesTheSlotAsItWasAndNothingReady) {
    phase_ = 100;
    auto scene = makeScene(4);
    textures_->refuseGlass = true;
    run(*scene, 0, 1);
    EXPECT_EQ(scene->state().slots[0], SlotState::preparing);  // nothing retries
    EXPECT_FALSE(textures_->designs[0]);
    EXPECT_FALSE(scene->state().openedAt);
    EXPECT_EQ(textures_->maps, 0);
    EXPECT_EQ(scene->nextFrame(1).uniforms.curtain, 1);
}

TEST_F(SceneTest, SettingsOfTheSceneReachTheTextures) {
    struct Case {
        const char* name;
        bool airOnly;
        std::size_t firstPalette;
        bool stone;               // the wall is installed
        const char* paletteName;  // of the first design
    };
    const Case cases[] = {
        {"defaults", false, 0, true, "Jewel"},
        {"air only: no wall, no glass layers", true, 0, false, "Jewel"},
        {"the first palette", false, 2, true, "Twilight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        textures_ = std::make_shared<RecordingTextures>();
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = 150;
        settings.airOnly = c.airOnly;
        settings.firstPalette = c.firstPalette;
        auto scene = OrieluxScene::create({160, 100}, 1, 8, textures_, settings);
        scene->tick(0);
        ASSERT_EQ(scene->state().slots[0], SlotState::ready);
        EXPECT_EQ(scene->state().designs[0]->palette.name, c.paletteName);
        EXPECT_EQ(bool(textures_->stoneWidth), c.stone);
        const Uniforms u = scene->frame(5).first;
        EXPECT_EQ(u.pane.x, c.airOnly ? 0 : 1);
        EXPECT_EQ(u.blaze.x, c.airOnly ? 0 : 1);
    }
}

TEST_F(SceneTest, AFrameTracesEvery96MillisecondsWithANewSkyMap) {
    phase_ = 150;
    auto scene = makeScene(6);
    scene->tick(0);
    ASSERT_TRUE(scene->state().air[0]);
    struct Step {
        double now;
        bool trace;
        float latestShare;
    };
    const Step steps[] = {
        {0, true, 1.0f / 3}, {0.05, false, 0.8333333f}, {0.1, true, 1.0f / 3}, {0.15, false, 0.8333333f}};
    int skyMaps = textures_->skyMaps;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.now);
        const FrameRecord frame = scene->nextFrame(step.now);
        EXPECT_EQ(frame.trace, step.trace);
        EXPECT_NEAR(frame.latestShare, step.latestShare, 1e-6);
        EXPECT_EQ(frame.shaftsSize, (std::array<int, 2>{64, 40}));
        EXPECT_EQ(frame.uniforms, scene->frame(step.now).first);
        if (step.trace) ++skyMaps;
        EXPECT_EQ(textures_->skyMaps, skyMaps);
    }
}

// >>preparation

TEST_F(SceneTest, PreparationImageSizes) {
    const Fit fit = Fit::forView({1440, 900});
    SplitMix64 rng(1);
    WindowDesign design = WindowDesign::random(rng, nullptr);
    auto full = paintDesign(design, {1440, 900}, 2, fit);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->glass.width, 2880);
    EXPECT_EQ(full->glass.height, 1800);
    ASSERT_TRUE(full->blaze && full->bloom && full->rays && full->transmission);
    EXPECT_EQ(full->blaze->width, 1440);
    EXPECT_EQ(full->blaze->height, 900);
    EXPECT_EQ(full->bloom->width, 360);
    EXPECT_EQ(full->bloom->height, 225);
    EXPECT_EQ(full->rays->width, 576);
    EXPECT_EQ(full->rays->height, 360);
    auto stone = paintStone(7, {1440, 900}, 1.2, fit);
    ASSERT_TRUE(stone);
    EXPECT_EQ(stone->width, 1728);
    EXPECT_EQ(stone->height, 1080);
    auto quick = paintDesign(design, {1440, 900}, 0.8, fit);
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->glass.width, 1152);
    EXPECT_EQ(quick->glass.height, 720);
    auto quickStone = paintStone(7, {1440, 900}, 0.5, fit);
    EXPECT_EQ(quickStone->width, 720);
    EXPECT_EQ(quickStone->height, 450);
    // A view one point wide still gets a rays image one pixel wide.
    auto narrow = paintDesign(design, {1, 100}, 1, Fit::forView({1, 100}));
    ASSERT_TRUE(narrow && narrow->rays);
    EXPECT_EQ(narrow->rays->width, 1);
    EXPECT_EQ(narrow->rays->height, 40);
}

TEST_F(SceneTest, EveryPreparationDrawsOneStoneSeedAfterTheDesign) {
    phase_ = 400;  // the first design, and at once the next (T >= 405 - 45)
    auto scene = makeScene(21);
    scene->tick(0);
    SplitMix64 expected(21);
    expected.next();  // the night seed
    expected.next();  // the dust seed
    const WindowDesign first = WindowDesign::random(expected, nullptr);
    expected.next();  // its stone seed
    const WindowDesign next = WindowDesign::random(expected, &first);
    expected.next();  // its stone seed, though it paints no wall
    EXPECT_EQ(scene->state().designs[0], first);
    EXPECT_EQ(scene->state().designs[1], next);
    EXPECT_EQ(scene->state().schedule.generator(), expected);
}

// >>frame composition

TEST_F(SceneTest, BeforeTheFirstDesignTheFrameIsBlankAndClosed) {
    phase_ = 150;
    auto scene = makeScene(1, {200, 120}, 2, /*synchronous=*/false);
    auto [u, motes] = scene->frame(0);
    Uniforms blank;
    blank.size = {400, 240};
    blank.curtain = 1;
    EXPECT_EQ(u, blank);
    EXPECT_TRUE(motes.empty());
}

TEST_F(SceneTest, TheCurtainOpensOverTwoAndAHalfSeconds) {
    phase_ = 150;
    auto scene = makeScene();
    scene->tick(0);
    EXPECT_FLOAT_EQ(scene->frame(0).first.curtain, 1);
    EXPECT_NEAR(scene->frame(1.25).first.curtain, 0.5, 1e-6);
    EXPECT_EQ(scene->frame(2.5).first.curtain, 0);
    EXPECT_EQ(scene->frame(9).first.curtain, 0);
}

TEST_F(SceneTest, ChangeWeightsFromEitherSlot) {
    phase_ = 150;
    auto scene = makeScene();
    scene->tick(0);
    struct Case {
        const char* name;
        int shown;
        double ago;
        Float4 pane, mix;
    };
    const Case cases[] = {
        {"0 to 1, 6 s", 0, 6, {1, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}},
        {"1 to 0, 6 s", 1, 6, {1, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}},
        {"0 to 1, 5 s", 0, 5, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"0 to 1, 7 s", 0, 7, {1, 1, 0, 0}, {0, 1, 0, 0}},
        {"1 to 0, 7 s", 1, 7, {1, 0, 0, 0}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneProbe(*scene).changing(c.shown, 20 - c.ago);
        Uniforms u = scene->frame(20).first;
        EXPECT_NEAR(u.pane.x, c.pane.x, 1e-6);
        EXPECT_NEAR(u.pane.y, c.pane.y, 1e-6);
        EXPECT_NEAR(u.blaze.x, c.mix.x, 1e-6);
        EXPECT_NEAR(u.blaze.y, c.mix.y, 1e-6);
        EXPECT_EQ(u.bloom, u.blaze);
        EXPECT_NEAR(u.raysMix.x, c.mix.x, 1e-6);
    }
}

TEST_F(SceneTest, LightMixAndRaysGeometry) {
    phase_ = 150;
    auto scene = makeScene(1, {1440, 900}, 1);
    SceneProbe probe(*scene);
    probe.openedWithoutPainting();
    probe.lightMapsAt(10, 10.1);
    EXPECT_NEAR(scene->frame(10.05).first.lightMix, 0.5, 1e-5);
    EXPECT_EQ(scene->frame(11).first.lightMix, 1);
    Uniforms u = scene->frame(11).first;
    EXPECT_FLOAT_EQ(u.raysMap.w, 2.5f);
    EXPECT_EQ(u.raysCam, (Float4{1500, 800, 500, 0}));
    EXPECT_FLOAT_EQ(u.raysUV.z, 1.0f / 162);
}

TEST_F(SceneTest, ANarrowViewNeverDividesByZero) {
    auto scene = makeScene(1, {1, 100}, 1);
    SceneProbe(*scene).openedWithoutPainting();
    Uniforms u = scene->frame(1).first;
    EXPECT_TRUE(std::isfinite(u.raysMap.w));
    EXPECT_FLOAT_EQ(u.raysMap.w, 1.0f);
}

}  // namespace
}  // namespace orielux

namespace orielux {
namespace {

// >>the real sun

// A scene following the real sun at a place, its real clock at media time
// `now` being start + now * pace seconds.
class RealSunTest : public SceneTest {
protected:
    std::shared_ptr<OrieluxScene> makeRealScene(const SunPlace& place, double start, double pace = 1,
                                                std::uint64_t seed = 42) {
        textures_ = std::make_shared<RecordingTextures>();
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = phase_;
        settings.realSun = RealSun{place, [this, start, pace](double now) { return start + now * pace + jump_; }};
        return OrieluxScene::create({160, 100}, 1, seed, textures_, settings);
    }

    static constexpr SunPlace kParis{48.85, 2.35};
    // Seconds added to the real clock (a clock set forward or back).
    double jump_ = 0;
};

// What the light of the moment sets in a frame.
void expectSameLight(const Uniforms& a, const Uniforms& b) {
    auto near = [](const Float4& x, const Float4& y, const char* name) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(x.x, y.x, 1e-3);
        EXPECT_NEAR(x.y, y.y, 1e-3);
        EXPECT_NEAR(x.z, y.z, 1e-3);
        EXPECT_NEAR(x.w, y.w, 1e-3);
    };
    near(a.clear, b.clear, "clear");
    near(a.rays, b.rays, "rays");
    near(a.moon, b.moon, "moon");
    near(a.rayLum, b.rayLum, "rayLum");
    near(a.night, b.night, "night");
    near(a.lampColour, b.lampColour, "lamp");
    near(a.haze0, b.haze0, "haze");
}

TEST_F(RealSunTest, AtTheRealNoonTheLightIsTheCyclesAt150) {
    const double noon = Sun::noonNear(kParis, Sun::unixDays(2025, 5, 10) + 43200);
    phase_ = 140;  // the same motion clock in both: cycle time 150 at media time 10
    auto real = makeRealScene(kParis, noon - 10);
    auto cycle = makeScene();
    run(*real, 0, 10, 0.5);
    run(*cycle, 0, 10, 0.5);
    EXPECT_NEAR(std::fmod(real->lightTime(150), 480), 150, 1e-6);
    expectSameLight(real->frame(10).first, cycle->frame(10).first);
    // At real midnight, the cycle's 395.
    const Sun::Events day = Sun::events(kParis, noon);
    phase_ = 385;
    auto night = makeRealScene(kParis, day.midnightAfter - 10);
    auto cycleNight = makeScene();
    run(*night, 0, 10, 0.5);
    run(*cycleNight, 0, 10, 0.5);
    expectSameLight(night->frame(10).first, cycleNight->frame(10).first);
}

// The dust and the haze move as in the cycle, whatever the real day does:
// over ten seconds of a real afternoon they go where the cycle's go. (Which
// motes show depends on the light; where a mote shows in both, it is in the
// same place.)
TEST_F(RealSunTest, MotionKeepsTheCyclesPaceOnARealAfternoon) {
    const double start = Sun::unixDays(2025, 5, 10) + 13 * 3600;
    // The cycle at the light of the moment, so that much the same motes show.
    phase_ = std::fmod(Sun::cycleTimeAt(kParis, start), 480);
    auto real = makeRealScene(kParis, start);
    auto cycle = makeScene();
    run(*real, 0, 2);
    run(*cycle, 0, 2);
    const auto [u0, motes0] = real->frame(2);
    for (double now = 2; now <= 12 + 1e-9; now += 0.5) {
        real->tick(now);
        cycle->tick(now);
        const auto [u, motes] = real->frame(now);
        const auto [uc, motesCycle] = cycle->frame(now);
        std::size_t same = 0;
        for (const MoteInstance& mote : motes) {
            same += std::any_of(motesCycle.begin(), motesCycle.end(), [&](const MoteInstance& other) {
                return other.a.x == mote.a.x && other.a.y == mote.a.y;
            });
        }
        EXPECT_GE(double(same), 0.9 * double(motes.size())) << now;
        EXPECT_EQ(u.haze0, uc.haze0);
        EXPECT_EQ(u.haze1, uc.haze1);
    }
    // And they do move: an afternoon is not a standstill.
    const auto [u1, motes1] = real->frame(12);
    EXPECT_NE(u1.haze0, u0.haze0);
    ASSERT_FALSE(motes0.empty() || motes1.empty());
    EXPECT_NE(motes1[0].a.x, motes0[0].a.x);
}

// One change a day, when the real night reaches the cycle's 405 (a fifth
// of the way from solar midnight to nautical dawn); a clock set days ahead
// brings one change, not one per day missed, and a clock set back waits
// for the next real night.
TEST_F(RealSunTest, OneDesignChangePerRealDayAtItsMoment) {
    const double start = Sun::unixDays(2025, 3, 10) + 12 * 3600;
    constexpr double kPace = 1200;  // a real day in 72 s
    phase_ = 0;
    auto scene = makeRealScene(kParis, start, kPace, 7);
    std::vector<double> changes;  // real times at which a change began
    for (double now = 0; now <= 144 + 1e-9; now += 0.25) {
        scene->tick(now);
        const auto& change = scene->state().change;
        if (change && (changes.empty() || changes.back() != start + change->start * kPace))
            changes.push_back(start + change->start * kPace);
    }
    ASSERT_EQ(changes.size(), 2u);
    for (double when : changes) {
        const Sun::Events e = Sun::events(kParis, Sun::noonNear(kParis, when - 12 * 3600));
        const double expected =
            e.midnightAfter + (*Sun::events(kParis, Sun::noonNear(kParis, when)).nauticalDawn - e.midnightAfter) / 5;
        EXPECT_NEAR(when, expected, 0.5 * kPace) << "one tick of media time";
    }
    // Set three days ahead: one change follows, then none till the next night.
    const std::int64_t before = scene->state().changedDay;
    jump_ = 3 * 86400;
    double now = 144.25;
    for (; now <= 160; now += 0.25) scene->tick(now);
    EXPECT_EQ(scene->state().changedDay, before + 3);
    EXPECT_FALSE(scene->state().change);
    // Set back a week: the next change is the next real night's, not a week of waiting.
    jump_ = -4 * 86400;
    scene->tick(now += 0.25);
    EXPECT_EQ(scene->state().changedDay,
              std::int64_t(std::floor((scene->lightTime(*scene->cycleTimeAt(now)) - 405) / 480)));
}

// Headlights and passers-by come as often a minute of the real night as in
// the cycle's night, and never by day.
TEST_F(RealSunTest, CarsPassAtNightAtTheCyclesRate) {
    auto passes = [](OrieluxScene& scene, double from, double to) {
        int count = 0;
        bool on = false;
        for (double now = from; now < to; now += 0.25) {
            const bool car = scene.frame(now).first.headColour.w > 0;
            if (car && !on) ++count;
            on = car;
        }
        return count;
    };
    const double midnight =
        Sun::events(kParis, Sun::noonNear(kParis, Sun::unixDays(2025, 3, 10) + 43200)).midnightAfter;
    auto night = makeRealScene(kParis, midnight - 1800);
    night->tick(0);
    const int atNight = passes(*night, 0, 1500);
    // The cycle's nights: lamp on for about 150 s each, one or two cars.
    EXPECT_GE(atNight, 10 * 1);
    EXPECT_LE(atNight, 10 * 2);
    auto day = makeRealScene(kParis, midnight + 12 * 3600);
    day->tick(0);
    EXPECT_EQ(passes(*day, 0, 1500), 0);
}

// >>whole frames

// Whole frames, headless: the scene drawn into a small drawable and read back.
class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = Device::headless();
        if (!device_) GTEST_SKIP() << "no EGL display with OpenGL 3.3 core";
    }

    struct Picture {
        int width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
        // Mean of each channel over a rectangle given in fractions of the picture.
        std::array<double, 3> mean(double x0, double y0, double x1, double y1) const {
            std::array<double, 3> sum{0, 0, 0};
            int n = 0;
            for (int y = int(y0 * height); y < int(y1 * height); ++y)
                for (int x = int(x0 * width); x < int(x1 * width); ++x, ++n)
                    for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += bytes[std::size_t((y * width + x) * 4 + c)];
            for (auto& v : sum) v /= std::max(n, 1);
            return sum;
        }
        double brightness(double x0, double y0, double x1, double y1) const {
            auto m = mean(x0, y0, x1, y1);
            return (m[0] + m[1] + m[2]) / 3;
        }
    };

    // The frame at cycle time `cycleTime`, with the curtain open unless asked.
    Picture frameAt(double cycleTime, bool openCurtain = true, bool paint = true) {
        auto canvas = Canvas::create(device_, PixelFormat::bgra8Unorm);
        EXPECT_TRUE(canvas);
        SceneSettings settings;
        settings.executor = &SceneExecutor::atOnce();
        settings.phase = cycleTime - 3;
        auto scene = OrieluxScene::create({200, 125}, 1, 17, canvas->sharedStore(), settings);
        if (paint)
            for (double now = 0; now < 3 - 1e-9; now += 0.1) scene->tick(now);
        auto target = device_->makeTexture(PixelFormat::bgra8Unorm, 200, 125);
        auto queue = device_->makeCommandQueue();
        auto buffer = queue->commandBuffer();
        canvas->encode(*target, scene->nextFrame(openCurtain ? 3 : 0), *buffer);
        buffer->commit();
        device_->finish();
        return {200, 125, target->readBytes()};
    }

    std::shared_ptr<Device> device_;
};

TEST_F(FrameTest, BeforeTheFirstDesignEverythingIsBlack) {
    Picture p = frameAt(150, true, /*paint=*/false);
    EXPECT_EQ(p.brightness(0, 0, 1, 1), 0);
}

TEST_F(FrameTest, NoonIsBrightAndNightIsDarkAndBlue) {
    Picture noon = frameAt(150);
    Picture night = frameAt(400);
    const double noonLight = noon.brightness(0.1, 0.1, 0.9, 0.6);
    const double nightLight = night.brightness(0.1, 0.1, 0.9, 0.6);
    EXPECT_GT(noonLight, 60);
    EXPECT_LT(nightLight, noonLight * 0.6);
    // The stone at night leans blue.
    auto stone = night.mean(0.0, 0.0, 0.03, 1.0);
    EXPECT_GT(stone[2], stone[0]);
    // Glass is brighter than the stone by day.
    EXPECT_GT(noon.brightness(0.3, 0.3, 0.7, 0.5), noon.brightness(0.0, 0.0, 0.03, 1.0));
}

TEST_F(FrameTest, TheLampLightsTheLowerMiddleOfTheWindowAtNight) {
    Picture night = frameAt(400);
    const double middle = night.brightness(0.42, 0.85, 0.58, 1.0);
    const double side = night.brightness(0.05, 0.85, 0.2, 1.0);
    EXPECT_GT(middle, side * 1.5);
    auto warm = night.mean(0.42, 0.85, 0.58, 1.0);
    EXPECT_GT(warm[0], warm[2]);  // the lamp is warm
}

}  // namespace
}  // namespace orielux
