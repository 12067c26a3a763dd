// SPDX-License-Identifier: MIT
// Quality that follows the renderer: the governor's steps on frame times the
// test chooses, and a live view on a renderer slowed on purpose (GPU time
// added by the device's test seam).

#include <gtest/gtest.h>

#include <vector>

#include "base/queue.h"
#include "host/offscreen_output.h"
#include "host/pacing.h"
#include "host/picture_registry.h"
#include "host/quality.h"
#include "host/shared_picture.h"
#include "host/view.h"
#include "support/gpu_test.h"

namespace orielux {
namespace {

constexpr int kLast = kQualityLevels - 1;

// Feeds `frames` frames of `milliseconds` each.
void feed(QualityGovernor& governor, int frames, double milliseconds) {
    for (int i = 0; i < frames; ++i) governor.frameTime(milliseconds);
}

TEST(QualityGovernor, StepsDownOneLevelAtATimeWhileFramesRunOverAndFixedLevelsStay) {
    QualityGovernor governor(std::nullopt, 30);  // a budget of 33.3 ms, 20 ms of it busy
    EXPECT_TRUE(governor.automatic());
    EXPECT_EQ(governor.level(), 0);
    EXPECT_EQ(governor.label(), "full");
    feed(governor, QualityGovernor::kSettle + QualityGovernor::kWindow - 1, 40);
    EXPECT_EQ(governor.level(), 0) << "one window is averaged before a decision";
    governor.frameTime(40);
    EXPECT_EQ(governor.level(), 1);
    // The frames just after a change may predate it: they are not counted.
    feed(governor, QualityGovernor::kSettle + QualityGovernor::kWindow - 1, 40);
    EXPECT_EQ(governor.level(), 1);
    governor.frameTime(40);
    EXPECT_EQ(governor.level(), 2);
    // Frames of a quarter second each: a window ends after three of them.
    feed(governor, QualityGovernor::kSettle + 2, 250);
    EXPECT_EQ(governor.level(), 2);
    governor.frameTime(250);
    EXPECT_EQ(governor.level(), 3);
    // Frames within the busy share hold the level, and one slow frame in a
    // window (a program translated on its first draw) is not counted.
    feed(governor, 200, 18);
    governor.frameTime(900);
    feed(governor, 200, 18);
    EXPECT_EQ(governor.level(), 3);
    EXPECT_DOUBLE_EQ(governor.frameInterval(), 1.0 / 30);

    for (int fixed : {0, 2, kLast}) {
        SCOPED_TRACE(fixed);
        QualityGovernor kept(fixed, 30);
        EXPECT_FALSE(kept.automatic());
        feed(kept, 100, 500);
        feed(kept, 100, 0.1);
        EXPECT_EQ(kept.level(), fixed);
        EXPECT_DOUBLE_EQ(kept.frameInterval(), 1.0 / 30) << "only auto quality lowers the frame rate";
    }
    EXPECT_EQ(QualityGovernor(99, 30).level(), kLast);
}

// Frames of `milliseconds` each until the level changes (at most limit).
int framesUntilTheLevelChanges(QualityGovernor& governor, double milliseconds, int limit = 10000) {
    const int level = governor.level();
    int frames = 0;
    while (governor.level() == level && frames < limit) {
        governor.frameTime(milliseconds);
        ++frames;
    }
    return frames;
}

TEST(QualityGovernor, StepsUpWithHeadroomAndWaitsLongerAfterAStepUpThatDidNotHold) {
    QualityGovernor governor(std::nullopt, 30);
    feed(governor, 200, 24);
    ASSERT_EQ(governor.level(), kLast);
    // Frames with headroom for kUpAfter seconds (at 30 a second) step up.
    const int calm = int(QualityGovernor::kUpAfter * 30);
    const int slack = QualityGovernor::kSettle + 2 * QualityGovernor::kWindow;
    const int first = framesUntilTheLevelChanges(governor, 5);
    EXPECT_GE(first, calm);
    EXPECT_LE(first, calm + slack);
    EXPECT_EQ(governor.level(), kLast - 1);
    // Over budget at once: back down, and the next step up waits twice as long.
    EXPECT_LE(framesUntilTheLevelChanges(governor, 30), slack);
    EXPECT_EQ(governor.level(), kLast);
    const int second = framesUntilTheLevelChanges(governor, 5);
    EXPECT_GE(second, 2 * calm);
    EXPECT_LE(second, 2 * calm + slack);
    EXPECT_EQ(governor.level(), kLast - 1);
    // Between headroom and the busy share nothing changes.
    EXPECT_EQ(framesUntilTheLevelChanges(governor, 15, 1000), 1000);
    // A step up that holds does not make the next one wait longer.
    const int third = framesUntilTheLevelChanges(governor, 5);
    EXPECT_LE(third, 2 * calm + slack);
    EXPECT_EQ(governor.level(), kLast - 2);
}

TEST(QualityGovernor, AtTheLastLevelSlowFramesComeLessOftenAndTheRateComesBack) {
    QualityGovernor governor(std::nullopt, 30);
    feed(governor, 200, 60);
    ASSERT_EQ(governor.level(), kLast);
    // 60 ms frames may fill 60 % of the interval: 100 ms, 10 frames a second.
    EXPECT_NEAR(governor.frameInterval(), 0.1, 1e-9);
    FramePacer pacer(30);
    pacer.restart(0);
    pacer.frameDrawn(0.07, governor.frameInterval());
    EXPECT_NEAR(pacer.due(), 0.1, 1e-9);
    feed(governor, 2 * QualityGovernor::kWindow, 14);
    EXPECT_DOUBLE_EQ(governor.frameInterval(), 1.0 / 30);
    pacer.frameDrawn(0.12, governor.frameInterval());
    EXPECT_NEAR(pacer.due(), 0.1 + 1.0 / 30, 1e-9);
}

TEST(FrameProcessorTime, IsTheProcessorTimeOfTheFramesSharedAmongTheCores) {
    struct Reading {
        double process, background;
        unsigned cores;
        double expected;  // milliseconds
    };
    const Reading readings[] = {
        {2.0, 0.5, 2, 0},     // the first reading: nothing to compare with
        {2.06, 0.5, 2, 30},   // 60 ms of frames on two cores
        {2.16, 0.58, 2, 10},  // the background's 80 ms are not the frames'
        {2.20, 0.64, 2, 0},   // more background than frames: never below 0
        {2.30, 0.64, 4, 25},  // four cores share 100 ms
        {2.31, 0.64, 0, 10},  // no count of cores: one
    };
    FrameProcessorTime time;
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.process);
        EXPECT_NEAR(time.sinceLast(r.process, r.background, r.cores), r.expected, 1e-9);
    }
}

TEST(FrameProcessorTime, CountsOnlyOnSoftwareRenderers) {
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "SWR (LLVM 12.0.0, 256 bits)"})
        EXPECT_TRUE(softwareRenderer(name)) << name;
    for (const char* name : {"", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)",
                             "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce GTX 1650/PCIe/SSE2"})
        EXPECT_FALSE(softwareRenderer(name)) << name;
}

// A live view whose frames cost 200 ms steps down to the last level and
// draws less often; once they are cheap again it climbs back to full; quick
// GPU times with a dear processor cost step it down too. The frames' costs
// are set through the view's seam, so the renderer's own speed (and how busy
// the machine is) never enters.
class LiveQualityTest : public test::GpuTest {
protected:
    // Draws frames 1/30 s apart, collecting their costs as the loop does.
    void frames(SaverView& view, int count) {
        for (int i = 0; i < count; ++i) {
            view.animateOneFrame(now_);
            now_ += 1.0 / 30;
            device->finish();
            device->poll();
            mainQueue().drain();
        }
    }

    double now_ = 0;
};

TEST_F(LiveQualityTest, ALiveViewStepsDownWhenItsFramesAreDearAndBackUpWhenTheyAreCheap) {
    PictureSettings settings;
    settings.seed = 8;
    settings.scene.synchronous = true;
    settings.scene.phase = 150;
    ViewOptions automatic;
    automatic.quality = std::nullopt;
    auto view = SaverView::create(std::make_unique<OffscreenOutput>(Size{96, 60}, 1),
                                  PictureRegistry::create(device, settings), automatic);
    view->fixFrameCostForTest(SaverView::FrameCost{2, 0});
    view->startAnimation();
    ASSERT_TRUE(view->picture());
    frames(*view, 10);
    EXPECT_EQ(view->quality().level(), 0) << "cheap frames keep the full level";

    view->fixFrameCostForTest(SaverView::FrameCost{200, 0});
    frames(*view, (QualityGovernor::kSettle + QualityGovernor::kWindow + 2) * kQualityLevels);
    EXPECT_EQ(view->quality().level(), kLast);
    EXPECT_GT(view->quality().frameInterval(), 0.2);
    ASSERT_TRUE(view->lastDrawable());
    EXPECT_EQ(view->lastDrawable()->width(), 96) << "the drawable keeps the view's size at every level";

    view->fixFrameCostForTest(SaverView::FrameCost{2, 0});
    frames(*view, 4 * int(QualityGovernor::kUpAfter * 30) * kQualityLevels);
    EXPECT_EQ(view->quality().level(), 0);
    EXPECT_DOUBLE_EQ(view->quality().frameInterval(), 1.0 / 30);

    // Quick GPU times with a dear processor cost: the governor sees the cost.
    view->fixFrameCostForTest(SaverView::FrameCost{1, 30});
    frames(*view, QualityGovernor::kSettle + 2 * QualityGovernor::kWindow);
    EXPECT_GE(view->quality().level(), 1);
}

}  // namespace
}  // namespace orielux
