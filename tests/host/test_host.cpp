// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/queue.h"
#include "draw/label.h"
#include "host/fps_label.h"
#include "host/picture_registry.h"
#include "host/shared_picture.h"
#include "host/view.h"
#include "host/x11_session.h"
#include "support/child_process.h"

namespace orielux {
namespace {

TEST(SharedPictureKey, ShortestRoundTripTextWithAFraction) {
    struct Case {
        Size size;
        double scale;
        const char* key;
    };
    const Case cases[] = {
        {{1440, 900}, 2, "1440.0x900.0@2.0"},
        {{1366, 768}, 1, "1366.0x768.0@1.0"},
        {{800, 600}, 0.1, "800.0x600.0@0.1"},
        {{1280.5, 720.25}, 1.5, "1280.5x720.25@1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(SharedPicture::key(c.size, c.scale), c.key);
}

class ViewTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = Device::headless();
        if (!device_) GTEST_SKIP() << "no EGL display with OpenGL 3.3 core";
        settings_.seed = 5;
        settings_.scene.executor = &SceneExecutor::atOnce();
    }

    // A view whose pictures come from the test's registry (made with the
    // settings as they are at the first view).
    std::shared_ptr<SaverView> makeView(Size size, double scale) {
        if (!pictures_) pictures_ = PictureRegistry::create(device_, settings_);
        return SaverView::create(std::make_unique<OffscreenOutput>(size, scale), pictures_);
    }
    const std::map<std::string, std::shared_ptr<SharedPicture>>& pictures() const { return pictures_->pictures(); }

    PictureSettings settings_;  // for the pictures of the views made next
    std::shared_ptr<PictureRegistry> pictures_;

    std::shared_ptr<Device> device_;
};

TEST_F(ViewTest, ViewsOfOneSizeAndScaleShareAPicture) {
    auto a = makeView({144, 90}, 2), b = makeView({144, 90}, 2), c = makeView({144, 90}, 1);
    a->startAnimation();
    b->startAnimation();
    c->startAnimation();
    ASSERT_TRUE(a->picture());
    EXPECT_EQ(a->picture(), b->picture());
    EXPECT_NE(a->picture(), c->picture());
    EXPECT_EQ(a->picture()->viewerCount(), 2);
    EXPECT_TRUE(pictures().count("144.0x90.0@2.0"));
    EXPECT_EQ(pictures_->picture({144, 90}, 2), a->picture());
}

TEST_F(ViewTest, AScaleBelowOneIsTakenAsOneLikeTheScene) {
    auto view = makeView({146, 91}, 0.5);
    view->animateOneFrame(0);
    ASSERT_TRUE(view->picture());
    EXPECT_TRUE(pictures().count("146.0x91.0@1.0"));
    EXPECT_EQ(view->picture()->scene().scale(), 1);
    ASSERT_TRUE(view->lastDrawable());
    EXPECT_EQ(view->lastDrawable()->width(), 146);  // the whole picture, not a corner of it
    EXPECT_EQ(view->lastDrawable()->height(), 91);
}

// The brightest channel of any texel but alpha: 0 for a black picture.
int brightest(const Texture& texture) {
    int most = 0;
    const auto bytes = texture.readBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i % 4 != 3) most = std::max(most, int(bytes[i]));
    return most;
}

// A live picture fills its textures over frames: a resized live view still
// comes to show the new size's picture, though nothing draws that picture
// before it is ready.
TEST_F(ViewTest, ALiveResizedViewComesToShowTheNewSizesPicture) {
    settings_.scene.executor = &SceneExecutor::workerPools();
    auto view = makeView({148, 92}, 2);
    auto& output = static_cast<OffscreenOutput&>(view->output());
    using testing_support::monotonicNow;
    const double start = monotonicNow();
    const auto runUntil = [&](auto done) {
        for (double now = monotonicNow(); !done() && now < start + 60; now = monotonicNow()) {
            view->animateOneFrame(now);
            mainQueue().drain();
            usleep(10000);
        }
        return done();
    };
    ASSERT_TRUE(runUntil([&] { return view->picture() && view->curtain() < 1; })) << "no first picture";
    const auto first = view->picture();
    output.setBounds({160, 100});
    ASSERT_TRUE(runUntil([&] { return view->picture() != first; })) << "the new size never showed";
    EXPECT_EQ(view->lastDrawable()->width(), 320);
    preparationQueue().waitIdle();
    mainQueue().drain();
}

TEST_F(ViewTest, AResizedViewStretchesItsPictureUntilTheNewSizeHasSettledAndIsReady) {
    auto view = makeView({148, 92}, 2);
    view->animateOneFrame(100);  // the first design, open by 102.5
    ASSERT_TRUE(view->picture());
    const auto first = view->picture();
    EXPECT_EQ(view->lastDrawable()->width(), 296);

    auto& output = static_cast<OffscreenOutput&>(view->output());
    struct Step {
        double now;
        Size bounds;
        bool newPicture;  // the view shows the picture of the new size
    };
    const Step steps[] = {
        {103.0, {150.5, 93}, false},  // at once: the old picture, stretched
        {103.1, {151, 94}, false},    // still moving
        {103.2, {151, 94}, false},    // 100 ms still
        {103.26, {151, 94}, true},    // 160 ms still: the new size's picture, ready at once here
        {103.5, {151, 94}, true},
    };
    for (const Step& step : steps) {
        output.setBounds(step.bounds);
        view->animateOneFrame(step.now);
        ASSERT_TRUE(view->picture());
        EXPECT_EQ(view->picture() != first, step.newPicture) << step.now;
        ASSERT_TRUE(view->lastDrawable());
        EXPECT_EQ(view->lastDrawable()->width(), int(std::round(step.bounds.width * 2))) << step.now;
        EXPECT_EQ(view->lastDrawable()->height(), int(std::round(step.bounds.height * 2))) << step.now;
        device_->finish();
        EXPECT_GT(brightest(*view->lastDrawable()), 40) << step.now;  // never black
    }
    EXPECT_TRUE(pictures().count("151.0x94.0@2.0"));
    EXPECT_FALSE(pictures().count("150.5x93.0@2.0"));  // never settled: never made
    EXPECT_EQ(first->viewerCount(), 0);
    EXPECT_EQ(view->picture()->viewerCount(), 1);
    // The new picture joined the first one's clock, with its curtain open.
    EXPECT_EQ(view->picture()->scene().cycleTimeAt(103.5), first->scene().cycleTimeAt(103.5));
    EXPECT_EQ(view->curtain(), 0);
}

TEST_F(ViewTest, ADragOfManySizesLeavesOnlyRecentPicturesAndTheirTextures) {
    auto view = makeView({120, 80}, 1);
    view->animateOneFrame(0);
    device_->finish();
    // Less the images a picture's canvas keeps between frames, which come
    // and go with what its frames show.
    const auto textures = [&] { return Texture::liveCount() - view->picture()->canvas().keptImages(); };
    const int baseline = textures();
    auto& output = static_cast<OffscreenOutput&>(view->output());
    // Each size held long enough to get its own picture, as the slowest drag
    // would; each frame ends with the sweep the frame driver makes.
    double now = 0;
    const auto frame = [&] {
        view->animateOneFrame(now += 0.1);
        pictures_->sweep(now);
    };
    for (int step = 1; step <= 12; ++step) {
        output.setBounds({120.0 + 3 * step, 80.0 + 2 * step});
        for (int i = 0; i < 3; ++i) frame();
    }
    EXPECT_GE(pictures().size(), 8u);      // kept while recent
    for (int i = 0; i < 50; ++i) frame();  // 5 s at rest
    EXPECT_EQ(pictures().size(), 1u);
    EXPECT_EQ(pictures().begin()->second, view->picture());
    device_->finish();
    EXPECT_LE(textures(), baseline + 2);  // the same set of textures, give or take a drawable
}

TEST_F(ViewTest, ATooNarrowViewNeverAttaches) {
    auto view = makeView({0.5, 600}, 1);
    for (int i = 0; i < 3; ++i) view->animateOneFrame(i / 30.0);
    EXPECT_FALSE(view->picture());
    EXPECT_EQ(view->framesDrawn(), 0);
    EXPECT_EQ(view->curtain(), 1);
}

TEST_F(ViewTest, StoppingDropsTheViewerUntilTheNextFrame) {
    auto view = makeView({150, 90}, 1), other = makeView({150, 90}, 1);
    view->startAnimation();
    other->startAnimation();
    ASSERT_TRUE(view->picture());
    EXPECT_EQ(view->picture()->viewerCount(), 2);
    view->stopAnimation();
    EXPECT_EQ(view->picture()->viewerCount(), 1);
    view->animateOneFrame(0);
    EXPECT_EQ(view->picture()->viewerCount(), 2);
}

TEST_F(ViewTest, APictureThatCannotBeMadeIsAskedForAgain) {
    failNextGpuCreations(GpuCreation::function, 1);
    auto view = makeView({152, 95}, 1);
    view->startAnimation();
    EXPECT_FALSE(view->picture());
    EXPECT_FALSE(pictures().count("152.0x95.0@1.0"));
    view->animateOneFrame(0);
    EXPECT_TRUE(view->picture());
}

TEST_F(ViewTest, TheCurtainFollowsTheFirstDesign) {
    auto view = makeView({154, 96}, 1);
    EXPECT_EQ(view->curtain(), 1);
    view->animateOneFrame(100);  // the first design is painted and shown
    ASSERT_TRUE(view->picture());
    OrieluxScene& scene = view->picture()->scene();
    ASSERT_TRUE(scene.state().openedAt);
    EXPECT_EQ(view->curtain(), 1);
    scene.tick(101.25);
    EXPECT_NEAR(view->curtain(), 0.5, 1e-9);
    scene.tick(102.5);
    EXPECT_EQ(view->curtain(), 0);
    EXPECT_EQ(view->framesDrawn(), 1);
}

// A live picture's first design goes up and shows on the frame after it
// arrives, not over frames and at the next working tick of its scene.
TEST_F(ViewTest, ALiveViewShowsItsFirstDesignOnTheFrameAfterItArrives) {
    settings_.scene.executor = &SceneExecutor::workerPools();
    auto view = makeView({148, 92}, 2);
    view->animateOneFrame(50);
    ASSERT_TRUE(view->picture());
    const OrieluxScene& scene = view->picture()->scene();
    preparationQueue().waitIdle();
    mainQueue().drain();  // the quick and the full painting, stored
    ASSERT_TRUE(isFilling(scene.state().slots[0]));
    EXPECT_EQ(view->curtain(), 1);
    view->animateOneFrame(50.02);
    EXPECT_TRUE(canShow(scene.state().slots[0]));
    EXPECT_TRUE(scene.opened());
}

TEST_F(ViewTest, GpuTimeIsTheMeanOfEachBatchOfSixty) {
    auto view = makeView({10, 10}, 1);
    for (int i = 0; i < 59; ++i) view->recordGpuTime(2);
    EXPECT_EQ(view->gpuMilliseconds(), 0);
    view->recordGpuTime(2);
    EXPECT_EQ(view->gpuMilliseconds(), 2);
    for (int i = 0; i < 60; ++i) view->recordGpuTime(i < 30 ? 1 : 3);
    EXPECT_EQ(view->gpuMilliseconds(), 2);
}

TEST_F(ViewTest, TwoViewersAtOneMomentRenderOnceAndShowTheSame) {
    auto a = makeView({156, 97}, 1), b = makeView({156, 97}, 1);
    a->startAnimation();
    b->startAnimation();
    a->animateOneFrame(0);  // paints the first design
    SharedPicture& picture = *a->picture();
    for (double now : {3.0, 3.5}) {
        a->animateOneFrame(now);
        const double drawnAt = picture.drawnAt();
        b->animateOneFrame(now);
        EXPECT_EQ(picture.drawnAt(), drawnAt);  // the second found it fresh
        device_->finish();
        EXPECT_EQ(a->lastDrawable()->readBytes(), b->lastDrawable()->readBytes());
    }
    EXPECT_EQ(picture.drawnAt(), 3.5);
}

TEST_F(ViewTest, AOneViewerPictureDrawsStraightIn) {
    auto view = makeView({158, 98}, 1);
    view->animateOneFrame(0);
    view->animateOneFrame(3);
    EXPECT_EQ(view->picture()->drawnAt(), -1);
    EXPECT_FALSE(view->picture()->copySource());
}

TEST_F(ViewTest, ASizeChangeOnTheSharedPathReplacesTheTexture) {
    auto a = makeView({160, 99}, 1), b = makeView({160, 99}, 1);
    a->startAnimation();
    b->startAnimation();
    SharedPicture& picture = *a->picture();
    auto small = device_->makeTexture(PixelFormat::bgra8Unorm, 20, 10);
    auto large = device_->makeTexture(PixelFormat::bgra8Unorm, 40, 30);
    auto buffer = picture.commandBuffer();
    picture.draw(1, *small, *buffer);
    ASSERT_TRUE(picture.copySource());
    EXPECT_EQ(picture.copySource()->width(), 20);
    picture.draw(1.5, *large, *buffer);
    EXPECT_EQ(picture.copySource()->width(), 40);
    EXPECT_EQ(picture.copySource()->height(), 30);
    buffer->commit();
}

// >>the frame-rate label

TEST(LabelImage, LightTextOnAnOpaqueDarkBox) {
    EXPECT_FALSE(labelImage("", 12));
    EXPECT_FALSE(labelImage("30.0 fps", 0));
    EXPECT_FALSE(labelImage("30.0 fps", -3));
    auto label = labelImage("30.0 fps", 12);
    ASSERT_TRUE(label);
    auto longer = labelImage("30.0 fps  4.21 ms GPU", 12);
    ASSERT_TRUE(longer);
    EXPECT_GT(longer->width, label->width + 40);
    EXPECT_EQ(longer->height, label->height);  // the font's height, whatever the text
    EXPECT_GE(label->height, 12);
    int light = 0;
    for (int y = 0; y < label->height; ++y)
        for (int x = 0; x < label->width; ++x) {
            const std::uint8_t* p = label->pixel(x, y);
            EXPECT_EQ(p[3], 255) << x << "," << y;
            if (p[0] > 200 && p[0] == p[1] && p[1] == p[2]) ++light;
        }
    EXPECT_GT(light, 20);
    // The margin all round is the bare box.
    for (int x = 0; x < label->width; ++x) {
        EXPECT_EQ(label->pixel(x, 0)[0], 0);
        EXPECT_EQ(label->pixel(x, label->height - 1)[0], 0);
    }
}

TEST(FpsLabelText, TheRateOverEachSecondAndTheGpuMeanOnceKnown) {
    struct Step {
        double wall;
        std::int64_t frames;
        double gpu;
        const char* text;
    };
    const Step kSteps[] = {
        {10.0, 0, 0, ""},                             // the first count
        {10.5, 15, 0, ""},                            // not a second yet
        {11.0, 30, 0, "30.0 fps"},                    // no GPU mean yet
        {11.5, 45, 3, "30.0 fps"},                    // kept until the next second
        {12.25, 60, 4.213, "24.0 fps  4.21 ms GPU"},  // 30 frames in 1.25 s
    };
    FpsLabel label(nullptr, 1);
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.wall);
        label.update(step.wall, step.frames, step.gpu);
        EXPECT_EQ(label.text(), step.text);
    }
    // The quality level in use follows.
    label.update(13.25, 90, 4.213, "q3");
    EXPECT_EQ(label.text(), "30.0 fps  4.21 ms GPU  q3");
}

TEST_F(ViewTest, TheFrameRateLabelSitsInTheBottomLeftCornerOverThePicture) {
    constexpr int kWidth = 200, kHeight = 100, kMargin = 8;
    auto view = makeView({kWidth, kHeight}, 1);
    view->animateOneFrame(0);  // paints the first design
    view->animateOneFrame(3);
    device_->finish();
    const auto picture = view->lastDrawable()->readBytes();

    auto label = std::make_shared<FpsLabel>(device_, 1);
    label->update(0, 0, 0);
    label->update(1, 30, 2.5);
    view->setOverlay(
        [label](Texture& drawable, CommandBuffer& commandBuffer) { label->drawInto(drawable, commandBuffer); });
    view->animateOneFrame(3);  // the same moment, now with the label
    device_->finish();
    const auto shown = view->lastDrawable()->readBytes();

    auto box = labelImage(label->text(), 12);
    ASSERT_TRUE(box);
    ASSERT_EQ(shown.size(), picture.size());
    const int left = kMargin, top = kHeight - kMargin - box->height;
    int differences = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* pixel = shown.data() + 4 * (std::size_t(y) * kWidth + std::size_t(x));
            const bool inside = x >= left && x < left + box->width && y >= top && y < top + box->height;
            const std::uint8_t* expected = inside ? box->pixel(x - left, y - top)
                                                  : picture.data() + 4 * (std::size_t(y) * kWidth + std::size_t(x));
            if (!std::equal(pixel, pixel + 4, expected) && differences++ < 5)
                ADD_FAILURE() << (inside ? "label" : "picture") << " differs at " << x << "," << y;
        }
    EXPECT_EQ(differences, 0);
}

// The label never runs over a drawable's edges: its text is smaller in a
// narrow drawable, and left out where it would be too small to read.
TEST_F(ViewTest, TheFrameRateLabelKeepsInsideSmallDrawables) {
    constexpr int kMargin = 8;
    constexpr std::uint8_t kGround[4] = {40, 200, 90, 255};  // no colour of the label's
    struct Case {
        const char* name;
        int width, height;
        bool shown;
        bool fullSize;  // the text 12 pixels high
    };
    constexpr Case kCases[] = {
        {"wide", 320, 100, true, true},
        {"just wide enough", 171, 100, true, true},
        {"a little narrow", 150, 100, true, false},
        {"narrow", 110, 100, true, false},
        {"too narrow to read", 60, 100, false, false},
        {"too low to read", 320, 20, false, false},
    };
    auto label = std::make_shared<FpsLabel>(device_, 1);
    label->update(0, 0, 0);
    label->update(1, 30, 2.5);
    auto full = labelImage(label->text(), 12);
    ASSERT_TRUE(full);
    auto queue = device_->makeCommandQueue();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> ground;
        for (int i = 0; i < c.width * c.height; ++i) ground.insert(ground.end(), kGround, kGround + 4);
        auto drawable =
            device_->makeTexture(PixelFormat::bgra8Unorm, c.width, c.height, ground, std::size_t(c.width) * 4);
        ASSERT_TRUE(drawable);
        auto commandBuffer = queue->commandBuffer();
        ASSERT_TRUE(commandBuffer);
        label->drawInto(*drawable, *commandBuffer);
        commandBuffer->commit();
        device_->finish();
        const auto shown = drawable->readBytes();

        // The bounds of what the label changed.
        int left = c.width, right = -1, top = c.height, bottom = -1;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* pixel = shown.data() + 4 * (std::size_t(y) * std::size_t(c.width) + std::size_t(x));
                if (std::equal(pixel, pixel + 4, kGround)) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        EXPECT_EQ(right >= 0, c.shown);
        if (right < 0) continue;
        EXPECT_EQ(left, kMargin);
        EXPECT_EQ(bottom, c.height - 1 - kMargin);
        EXPECT_LT(right, c.width - kMargin);
        EXPECT_GE(top, kMargin);
        EXPECT_EQ(right - left + 1 == full->width, c.fullSize) << "width " << right - left + 1;
    }
}

}  // namespace
}  // namespace orielux
