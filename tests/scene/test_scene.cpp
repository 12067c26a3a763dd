#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/environment.h"
#include "base/queue.h"
#include "gpu/canvas.h"
#include "scene/scene.h"

namespace orielux {
namespace {

// Scenes on a real (headless) GPU, at small sizes so that the synchronous
// painting stays quick.
class SceneTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = Device::headless();
        if (!device_) GTEST_SKIP() << "no EGL display with OpenGL 3.3 core";
    }

    std::shared_ptr<OrieluxScene> makeScene(std::uint64_t seed = 42, Size size = {160, 100}, double scale = 1,
                                            bool synchronous = true) {
        auto canvas = Canvas::create(device_, PixelFormat::bgra8Unorm);
        EXPECT_TRUE(canvas);
        return OrieluxScene::create(size, scale, seed, canvas, synchronous);
    }

    // Ticks from `from` to `to` seconds of media time in steps of `step`.
    static void run(OrieluxScene& scene, double from, double to, double step = 0.1) {
        for (double now = from; now <= to + 1e-9; now += step) scene.tick(now);
    }

    std::shared_ptr<Device> device_;
};

TEST_F(SceneTest, ConstructionTakesThePhaseOrDrawsIt) {
    struct Case {
        const char* name;
        const char* phase;  // nullptr: unset
        bool used;          // false: drawn from the seed
        double dayStart;
        std::int64_t changedDay;
    };
    const Case cases[] = {
        {"before the change", "400", true, 400, -1},
        {"at the change", "405", true, 405, 0},
        {"a later cycle", "1000", true, 1000, 1},
        {"negative zero", "-0", true, 0, -1},
        {"hexadecimal as C reads it", "0x190", true, 400, -1},
        {"leading space", " 400", false, 0, 0},
        {"trailing letters", "400abc", false, 0, 0},
        {"not a number", "nan", false, 0, 0},
        {"infinite", "inf", false, 0, 0},
        {"overflows", "1e400", false, 0, 0},
        {"cycle index beyond 64 bits", "1e30", false, 0, 0},
        {"empty", "", false, 0, 0},
        {"unset", nullptr, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnvironment> env;
        if (c.phase)
            env.emplace(std::initializer_list<std::pair<const std::string, std::string>>{{"ORIELUX_PHASE", c.phase}});
        else env.emplace(std::initializer_list<std::pair<const std::string, std::string>>{});
        auto scene = makeScene(7);
        SplitMix64 expected(7);
        if (c.used) {
            EXPECT_EQ(scene->dayStart, c.dayStart);
            EXPECT_EQ(scene->changedDay, c.changedDay);
        } else {
            EXPECT_EQ(scene->dayStart, expected.uniform(0, 480));
        }
        // Then the night seed and the dust seed, in that order.
        EXPECT_EQ(scene->nightSeed, expected.next());
        const Dust reference(160, 8, expected.next());
        EXPECT_EQ(scene->dust->motes, reference.motes);
        EXPECT_EQ(scene->rng, expected);
    }
}

TEST_F(SceneTest, ScaleBelowOneCountsAsOneAndTheFitFollowsTheSize) {
    auto scene = makeScene(1, {1440, 900}, 0.5);
    EXPECT_EQ(scene->scale, 1);
    EXPECT_NEAR(scene->fit.s, 0.954, 1e-12);
    EXPECT_NEAR(scene->fit.ox, -43.2, 1e-9);
}

TEST_F(SceneTest, TwoScenesWithOneSeedAgree) {
    ScopedEnvironment env({});
    auto a = makeScene(99), b = makeScene(99);
    EXPECT_EQ(a->dayStart, b->dayStart);
    EXPECT_EQ(a->nightSeed, b->nightSeed);
    EXPECT_EQ(a->dust->motes, b->dust->motes);
}

TEST_F(SceneTest, WorkingTicksAreAtLeast85MillisecondsApart) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "100"}});
    auto scene = makeScene();
    std::vector<double> working;
    for (int i = 0; i < 8; ++i) {
        const double now = 10 + 0.05 * i;
        scene->tick(now);
        if (scene->lastTick == now) working.push_back(now);
    }
    EXPECT_EQ(working, (std::vector<double>{10, 10.1, 10.2, 10.3}));
    EXPECT_EQ(scene->origin, 10);
}

TEST_F(SceneTest, TheFirstTickPreparesAndShowsTheFirstDesignWithItsLight) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "100"}});
    auto scene = makeScene();
    SplitMix64 expected = scene->rng;
    WindowDesign first = WindowDesign::random(expected, nullptr);
    expected.next();  // the stone seed

    scene->tick(5);
    ASSERT_TRUE(scene->ready[0]);
    EXPECT_FALSE(scene->preparing);
    EXPECT_EQ(scene->designs[0], first);
    EXPECT_EQ(scene->rng, expected);
    EXPECT_TRUE(scene->canvas->glass[0]);
    EXPECT_TRUE(scene->canvas->stone);
    EXPECT_TRUE(scene->transmissions[0]);
    EXPECT_EQ(scene->openedAt, 0);
    // The first map sets both light entries to the same texture.
    EXPECT_TRUE(scene->canvas->light[0]);
    EXPECT_EQ(scene->canvas->light[0], scene->canvas->light[1]);
    EXPECT_EQ(scene->lightTimes, (std::pair<double, double>{0, 0.1}));
    // The first air light is sampled at once, at T and T + 1.
    ASSERT_TRUE(scene->air[0] && scene->air[1]);
    EXPECT_EQ(scene->air[0]->t, 100);
    EXPECT_EQ(scene->air[1]->t, 101);
}

TEST_F(SceneTest, NothingRunsBeforeTheFirstDesignIsReady) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "100"}});
    auto scene = makeScene(3, {160, 100}, 1, /*synchronous=*/false);
    scene->tick(0);
    EXPECT_TRUE(scene->preparing);
    EXPECT_FALSE(scene->ready[0]);
    scene->tick(0.2);
    EXPECT_FALSE(scene->openedAt);
    EXPECT_EQ(scene->lightTimes, (std::pair<double, double>{-1, -1}));
    EXPECT_FALSE(scene->air[0]);
    EXPECT_FALSE(scene->canvas->light[0]);

    // The quick pass is stored before the full one.
    preparationQueue().waitIdle();
    ASSERT_EQ(mainQueue().pending(), 2u);
    mainQueue().drain();
    EXPECT_TRUE(scene->ready[0]);
    EXPECT_FALSE(scene->preparing);
}

TEST_F(SceneTest, AQuickPassIsStoredFirstAndTheFullOneReplacesIt) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "100"}});
    auto scene = makeScene(3, {160, 100}, 1, /*synchronous=*/false);
    scene->tick(0);
    preparationQueue().waitIdle();
    ASSERT_EQ(mainQueue().pending(), 2u);
    mainQueue().drain();
    // The full pass (160 wide, not the quick 64) was stored last.
    EXPECT_EQ(scene->canvas->glass[0]->width(), 160);
    EXPECT_EQ(scene->canvas->stone->width(), 96);
    EXPECT_FALSE(scene->preparing);
}

TEST_F(SceneTest, TheDesignChangesOncePerCycleAtPhase405) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "100"}});
    auto scene = makeScene(11);
    EXPECT_EQ(scene->changedDay, -1);
    run(*scene, 0, 259.5, 0.5);  // T = 359.5
    EXPECT_FALSE(scene->designs[1]);
    run(*scene, 260, 260);  // T = 360: the next design is prepared
    ASSERT_TRUE(scene->designs[1]);
    EXPECT_TRUE(scene->ready[1]);
    EXPECT_NE(scene->designs[1]->palette.name, scene->designs[0]->palette.name);
    run(*scene, 260.5, 304.5, 0.5);
    EXPECT_FALSE(scene->change);
    run(*scene, 305, 305);  // T = 405
    ASSERT_TRUE(scene->change);
    EXPECT_EQ(scene->change->to, 1);
    EXPECT_EQ(scene->change->start, 305);
    run(*scene, 305.5, 316.5, 0.5);
    EXPECT_EQ(scene->shown, 0);
    run(*scene, 317, 317);
    EXPECT_EQ(scene->shown, 1);
    EXPECT_FALSE(scene->change);
    EXPECT_EQ(scene->changedDay, 0);
    EXPECT_FALSE(scene->ready[0]);
    EXPECT_FALSE(scene->canvas->glass[0]);
    EXPECT_TRUE(scene->designs[0]);  // kept until a new preparation overwrites it
}

TEST_F(SceneTest, AChangeWaitsForItsDesignThenStartsAtTheNextWorkingTick) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "400"}});
    auto scene = makeScene(5);
    scene->tick(0);  // T = 400: the first design, and at once the next (T >= 405 - 45)
    ASSERT_TRUE(scene->ready[0] && scene->ready[1]);
    // Pretend the next design's painting is still under way past the change.
    scene->ready[1] = false;
    scene->preparing = true;
    run(*scene, 0.1, 30, 0.5);
    EXPECT_FALSE(scene->change);
    scene->preparing = false;
    scene->tick(30.5);  // prepares it (synchronously) and starts the change at once
    ASSERT_TRUE(scene->change);
    EXPECT_EQ(scene->change->start, 30.5);
}

TEST_F(SceneTest, AirLightSwitchesGlassAtTheMiddleOfAChange) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "400"}});
    auto scene = makeScene(5);
    run(*scene, 0, 5.0, 0.5);  // T = 405: the change begins
    ASSERT_TRUE(scene->change);
    auto outgoing = scene->transmissions[0];
    auto incoming = scene->transmissions[1];
    ASSERT_TRUE(outgoing && incoming);
    // Make the two glasses tell apart through the wall light: the incoming
    // one is all dark.
    auto dark = std::make_shared<Transmission>(*incoming);
    std::fill(dark->rgb.begin(), dark->rgb.end(), 0.0f);
    scene->transmissions[1] = dark;
    const double start = scene->change->start;
    auto sampleAt = [&](double k) {
        scene->airPending = nullptr;
        scene->air[1] = scene->air[0];  // force a new single sample
        scene->lastTick = -1;
        scene->tick(*scene->origin + start + 12 * k);
        return scene->airPending;
    };
    auto atPointFour = sampleAt(0.4);
    ASSERT_TRUE(atPointFour);
    EXPECT_GT(*std::max_element(atPointFour->light.rgb.begin(), atPointFour->light.rgb.end()), 0);
    auto atHalf = sampleAt(0.5);
    ASSERT_TRUE(atHalf);
    EXPECT_EQ(*std::max_element(atHalf->light.rgb.begin(), atHalf->light.rgb.end()), 0);
}

TEST_F(SceneTest, PreparationImageSizes) {
    ScopedEnvironment env({});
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
    ScopedEnvironment env({{"ORIELUX_PHASE", "100"}});
    auto scene = makeScene(21);
    scene->tick(0);
    WindowDesign next = WindowDesign::random(scene->rng, &*scene->designs[0]);
    SplitMix64 expected = scene->rng;
    expected.next();
    scene->prepare(next, 1, false);
    EXPECT_EQ(scene->rng, expected);
    EXPECT_EQ(scene->designs[1], next);
}

// >>frame composition

TEST_F(SceneTest, BeforeTheFirstDesignTheFrameIsBlankAndClosed) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "150"}});
    auto scene = makeScene(1, {200, 120}, 2, /*synchronous=*/false);
    auto [u, motes] = scene->frame(0);
    Uniforms blank;
    blank.size = {400, 240};
    blank.curtain = 1;
    EXPECT_EQ(u, blank);
    EXPECT_TRUE(motes.empty());
}

TEST_F(SceneTest, TheCurtainOpensOverTwoAndAHalfSeconds) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "150"}});
    auto scene = makeScene();
    scene->tick(0);
    EXPECT_FLOAT_EQ(scene->frame(0).first.curtain, 1);
    EXPECT_NEAR(scene->frame(1.25).first.curtain, 0.5, 1e-6);
    EXPECT_EQ(scene->frame(2.5).first.curtain, 0);
    EXPECT_EQ(scene->frame(9).first.curtain, 0);
}

TEST_F(SceneTest, ChangeWeightsFromEitherSlot) {
    ScopedEnvironment env({{"ORIELUX_PHASE", "150"}});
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
        scene->shown = c.shown;
        scene->ready = {true, true};
        scene->change = Change{1 - c.shown, 20 - c.ago};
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
    ScopedEnvironment env({{"ORIELUX_PHASE", "150"}});
    auto scene = makeScene(1, {1440, 900}, 1);
    scene->origin = 0;
    scene->openedAt = 0;
    scene->ready[0] = true;  // no painting needed for these uniforms
    scene->lightTimes = {10, 10.1};
    EXPECT_NEAR(scene->frame(10.05).first.lightMix, 0.5, 1e-5);
    EXPECT_EQ(scene->frame(11).first.lightMix, 1);
    Uniforms u = scene->frame(11).first;
    EXPECT_FLOAT_EQ(u.raysMap.w, 2.5f);
    EXPECT_EQ(u.raysCam, (Float4{1500, 800, 500, 0}));
    EXPECT_FLOAT_EQ(u.raysUV.z, 1.0f / 162);
}

TEST_F(SceneTest, ANarrowViewNeverDividesByZero) {
    auto scene = makeScene(1, {1, 100}, 1);
    scene->origin = 0;
    scene->openedAt = 0;
    scene->ready[0] = true;
    Uniforms u = scene->frame(1).first;
    EXPECT_TRUE(std::isfinite(u.raysMap.w));
    EXPECT_FLOAT_EQ(u.raysMap.w, 1.0f);
}

}  // namespace
}  // namespace orielux

namespace orielux {
namespace {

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
        auto scene = OrieluxScene::create({200, 125}, 1, 17, canvas, true, cycleTime - 3);
        if (paint)
            for (double now = 0; now < 3 - 1e-9; now += 0.1) scene->tick(now);
        auto target = device_->makeTexture(PixelFormat::bgra8Unorm, 200, 125);
        auto queue = device_->makeCommandQueue();
        auto buffer = queue->commandBuffer();
        scene->draw(openCurtain ? 3 : 0, *target, *buffer);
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
    ScopedEnvironment env({});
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
    ScopedEnvironment env({});
    Picture night = frameAt(400);
    const double middle = night.brightness(0.42, 0.85, 0.58, 1.0);
    const double side = night.brightness(0.05, 0.85, 0.2, 1.0);
    EXPECT_GT(middle, side * 1.5);
    auto warm = night.mean(0.42, 0.85, 0.58, 1.0);
    EXPECT_GT(warm[0], warm[2]);  // the lamp is warm
}

}  // namespace
}  // namespace orielux
