// SPDX-License-Identifier: MIT
// The scene composes each level of quality itself (base/frame_quality.h):
// the shafts grid and tracing interval of the level, and below full
// resolution the picture's smaller size with every length in its pixels,
// while what is measured in points or reference units stays. Without a GPU.

#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "base/frame_quality.h"
#include "scene/scene.h"
#include "scene/scene_probe.h"

namespace orielux {
namespace {

// Takes whatever the scene stores; every slot is ready at once.
class NoTextures final : public PictureTextures {
public:
    void clearAll() override {}
    bool needsHaze() const override { return false; }
    void installHaze(const RgbaImage&) override {}
    bool installDesign(int, const DesignImages&) override { return true; }
    bool installing(int) const override { return false; }
    bool showing(int) const override { return false; }
    void clearDesign(int) override {}
    void newLightMap(std::span<const std::uint8_t>, int, int, bool) override {}
    void newSkyMap(std::span<const float>, int, int) override {}
};

// A 200 x 125 point view at two pixels a point, at noon (sun, shafts and lit
// dust) or at night with the lamp, open.
std::shared_ptr<OrieluxScene> openScene(double phase) {
    SceneSettings settings;
    settings.executor = &SceneExecutor::atOnce();
    settings.phase = phase;
    auto scene = OrieluxScene::create({200, 125}, 2, 4, std::make_shared<NoTextures>(), settings);
    SceneProbe(*scene).openAtOnce();
    for (double now = 0; now <= 3; now += 0.1) scene->tick(now);
    return scene;
}

TEST(FrameLevels, BelowFullResolutionEveryLengthInPixelsIsTheSmallerPictures) {
    constexpr std::array<int, 2> kDrawable{400, 250};
    for (double phase : {150.0, 400.0}) {
        SCOPED_TRACE(testing::Message() << "phase " << phase);
        auto scene = openScene(phase);
        const double now = 3;
        const auto [full, fullMotes] = scene->frame(now);
        ASSERT_EQ(full.size, (Float2{400, 250}));
        ASSERT_EQ(full.curtain, 0);
        if (phase == 150) {
            ASSERT_FALSE(fullMotes.empty()) << "lit dust at noon";
        }
        const std::array<int, 2> fullGrid = scene->nextFrame(now).shaftsSize;

        for (int level = 0; level < kQualityLevels; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level);
            const FrameQuality& quality = kQuality[std::size_t(level)];
            const FrameRecord record = scene->nextFrame(now, quality, kDrawable);
            const auto [u, motes] = scene->frame(now, quality, kDrawable);
            EXPECT_EQ(record.uniforms, u);
            EXPECT_EQ(record.motes, motes);
            EXPECT_EQ(record.reduced, reducedSize(quality, kDrawable));
            EXPECT_EQ(record.shaftsSize, shaftsGrid(fullGrid, quality.shaftsDivisor));
            // The same points over the level's texels.
            EXPECT_FLOAT_EQ(u.raysMap.w * float(record.shaftsSize[0]), full.raysMap.w * float(fullGrid[0]));
            if (!record.reduced) {
                Uniforms expected = full;
                expected.raysMap.w = u.raysMap.w;
                EXPECT_EQ(u, expected) << "at full resolution nothing else changes";
                EXPECT_EQ(motes, fullMotes);
                continue;
            }
            const float kx = float((*record.reduced)[0]) / 400, ky = float((*record.reduced)[1]) / 250;
            EXPECT_EQ(u.size, (Float2{float((*record.reduced)[0]), float((*record.reduced)[1])}));
            // Points and lengths in pixels shrink with the picture; steps per
            // pixel grow.
            for (auto [here, there] : {std::pair{u.haze0, full.haze0}, std::pair{u.haze1, full.haze1},
                                       std::pair{u.vignette, full.vignette}}) {
                EXPECT_FLOAT_EQ(here.x, there.x * kx);
                EXPECT_FLOAT_EQ(here.y, there.y * ky);
                EXPECT_FLOAT_EQ(here.z, there.z / kx);
                EXPECT_FLOAT_EQ(here.w, there.w / ky);
            }
            EXPECT_FLOAT_EQ(u.clear.x, full.clear.x * kx);
            EXPECT_FLOAT_EQ(u.clear.y, full.clear.y * ky);
            EXPECT_FLOAT_EQ(u.clear.z, full.clear.z * kx);
            EXPECT_EQ(u.clear.w, full.clear.w);
            ASSERT_EQ(motes.size(), fullMotes.size());
            for (std::size_t i = 0; i < motes.size(); ++i) {
                EXPECT_FLOAT_EQ(motes[i].a.x, fullMotes[i].a.x * kx);
                EXPECT_FLOAT_EQ(motes[i].a.y, fullMotes[i].a.y * ky);
                EXPECT_FLOAT_EQ(motes[i].a.z, fullMotes[i].a.z * kx);
                EXPECT_EQ(motes[i].a.w, fullMotes[i].a.w);
                EXPECT_EQ(motes[i].b, fullMotes[i].b);
                EXPECT_EQ(motes[i].c, fullMotes[i].c);
            }
            // What is measured in points or reference units stays.
            Uniforms rest = u;
            rest.size = full.size;
            rest.haze0 = full.haze0;
            rest.haze1 = full.haze1;
            rest.clear = full.clear;
            rest.vignette = full.vignette;
            rest.raysMap.w = full.raysMap.w;
            EXPECT_EQ(rest, full);
        }
    }
}

TEST(FrameLevels, ShaftsAreTracedAtTheLevelsIntervalAndFadeInOverIt) {
    struct Step {
        double now;
        bool trace;
        float latestShare;
    };
    // (now - last trace + 1/30) x 10 x 0.096 / 0.288, at most 1.
    const Step kSteps[] = {
        {3, true, 1.0f / 9}, {3.1, false, 4.0f / 9}, {3.2, false, 7.0f / 9}, {3.28, false, 1}, {3.3, true, 1.0f / 9}};
    auto scene = openScene(150);
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.now);
        const FrameRecord record = scene->nextFrame(step.now, kQuality[1], {400, 250});
        EXPECT_EQ(record.trace, step.trace);
        EXPECT_NEAR(record.latestShare, step.latestShare, 1e-5);
    }
}

}  // namespace
}  // namespace orielux
