#include <gtest/gtest.h>

#include "base/environment.h"
#include "host/outputs.h"
#include "host/shared_picture.h"
#include "host/view.h"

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

TEST(ViewScale, OptionThenWholeGdkScaleThenOne) {
    EXPECT_EQ(viewScale(1.5), 1.5);
    {
        ScopedEnvironment env({{"GDK_SCALE", "2"}});
        EXPECT_EQ(viewScale(std::nullopt), 2);
        EXPECT_EQ(viewScale(3.0), 3);
    }
    for (const char* text : {"0", "1.5", "two", "", " 2"}) {
        ScopedEnvironment env({{"GDK_SCALE", text}});
        EXPECT_EQ(viewScale(std::nullopt), 1) << text;
    }
}

TEST(WindowIds, HexAndDecimalAsHostsWriteThem) {
    EXPECT_EQ(parseWindowId("0x2a00007"), 0x2a00007ul);
    EXPECT_EQ(parseWindowId("44040199"), 44040199ul);
    for (const char* bad : {"", "0", "0x", "garbage", "12abc", "-5", "0x1ffffffff"}) EXPECT_FALSE(parseWindowId(bad)) << bad;
}

class ViewTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = Device::headless();
        if (!device_) GTEST_SKIP() << "no EGL display with OpenGL 3.3 core";
        SharedPicture::settings() = PictureSettings{};
        SharedPicture::settings().seed = 5;
        SharedPicture::settings().synchronous = true;
    }

    std::shared_ptr<SaverView> makeView(Size size, double scale) {
        return SaverView::create(std::make_unique<OffscreenOutput>(size, scale), device_);
    }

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
    EXPECT_TRUE(SharedPicture::all().count("144.0x90.0@2.0"));
    EXPECT_EQ(SharedPicture::picture({144, 90}, 2, nullptr), a->picture());  // the device is not part of the key
}

TEST_F(ViewTest, ATooNarrowViewNeverAttaches) {
    auto view = makeView({0.5, 600}, 1);
    for (int i = 0; i < 3; ++i) view->animateOneFrame(i / 30.0);
    EXPECT_FALSE(view->picture());
    EXPECT_EQ(view->framesDrawn, 0);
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
    EXPECT_FALSE(SharedPicture::all().count("152.0x95.0@1.0"));
    view->animateOneFrame(0);
    EXPECT_TRUE(view->picture());
}

TEST_F(ViewTest, TheCurtainFollowsTheFirstDesign) {
    auto view = makeView({154, 96}, 1);
    EXPECT_EQ(view->curtain(), 1);
    view->animateOneFrame(100);  // the first design is painted and shown
    ASSERT_TRUE(view->picture());
    OrieluxScene& scene = *view->picture()->scene;
    ASSERT_TRUE(scene.openedAt);
    EXPECT_EQ(view->curtain(), 1);
    scene.tick(101.25);
    EXPECT_NEAR(view->curtain(), 0.5, 1e-9);
    scene.tick(102.5);
    EXPECT_EQ(view->curtain(), 0);
    EXPECT_EQ(view->framesDrawn, 1);
}

TEST_F(ViewTest, GpuTimeIsTheMeanOfEachBatchOfSixty) {
    auto view = makeView({10, 10}, 1);
    for (int i = 0; i < 59; ++i) view->recordGpuTime(2);
    EXPECT_EQ(view->gpuMilliseconds, 0);
    view->recordGpuTime(2);
    EXPECT_EQ(view->gpuMilliseconds, 2);
    for (int i = 0; i < 60; ++i) view->recordGpuTime(i < 30 ? 1 : 3);
    EXPECT_EQ(view->gpuMilliseconds, 2);
}

TEST_F(ViewTest, TwoViewersAtOneMomentRenderOnceAndShowTheSame) {
    auto a = makeView({156, 97}, 1), b = makeView({156, 97}, 1);
    a->startAnimation();
    b->startAnimation();
    a->animateOneFrame(0);  // paints the first design
    SharedPicture& picture = *a->picture();
    for (double now : {3.0, 3.5}) {
        a->animateOneFrame(now);
        const double drawnAt = picture.drawnAt;
        b->animateOneFrame(now);
        EXPECT_EQ(picture.drawnAt, drawnAt);  // the second found it fresh
        device_->finish();
        EXPECT_EQ(a->lastDrawable()->readBytes(), b->lastDrawable()->readBytes());
    }
    EXPECT_EQ(picture.drawnAt, 3.5);
}

TEST_F(ViewTest, AOneViewerPictureDrawsStraightIn) {
    auto view = makeView({158, 98}, 1);
    view->animateOneFrame(0);
    view->animateOneFrame(3);
    EXPECT_EQ(view->picture()->drawnAt, -1);
    EXPECT_FALSE(view->picture()->texture);
}

TEST_F(ViewTest, ASizeChangeOnTheSharedPathReplacesTheTexture) {
    SharedPicture::settings().synchronous = true;
    auto a = makeView({160, 99}, 1), b = makeView({160, 99}, 1);
    a->startAnimation();
    b->startAnimation();
    SharedPicture& picture = *a->picture();
    auto small = device_->makeTexture(PixelFormat::bgra8Unorm, 20, 10);
    auto large = device_->makeTexture(PixelFormat::bgra8Unorm, 40, 30);
    auto buffer = picture.queue->commandBuffer();
    picture.draw(1, *small, *buffer);
    ASSERT_TRUE(picture.texture);
    EXPECT_EQ(picture.texture->width(), 20);
    picture.draw(1.5, *large, *buffer);
    EXPECT_EQ(picture.texture->width(), 40);
    EXPECT_EQ(picture.texture->height(), 30);
    buffer->commit();
}

}  // namespace
}  // namespace orielux
