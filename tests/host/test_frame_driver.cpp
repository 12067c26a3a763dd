// SPDX-License-Identifier: MIT
// The frame driver behind the X11 and Wayland loops, on off-screen views and
// a clock of the test's own: what views it makes, when frames are due, the
// longer interval that dear frames ask for, the scene's clock at -speed, and
// pictures let go once nobody shows them.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/frame_driver.h"
#include "host/offscreen_output.h"
#include "support/gpu_test.h"

namespace orielux {
namespace {

class FrameDriverTest : public test::GpuTest {
protected:
    std::unique_ptr<FrameDriver> makeDriver(const LoopOptions& options) {
        PictureSettings pictures;
        pictures.seed = 9;
        pictures.scene.synchronous = true;
        pictures.scene.phase = 150;
        return std::make_unique<FrameDriver>(device, pictures, options, [this] { return wall_; });
    }
    static std::unique_ptr<ViewOutput> output(Size size) { return std::make_unique<OffscreenOutput>(size, 1); }

    double wall_ = 1000;  // the test's wall clock, steady seconds
};

TEST_F(FrameDriverTest, ViewsTakeTheOptionsQualityAndALabelWithFps) {
    struct Case {
        const char* name;
        std::optional<int> quality;
        bool showFps;
    };
    constexpr Case kCases[] = {{"auto", std::nullopt, false}, {"a fixed level", 3, true}, {"full", 0, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopOptions options;
        options.quality = c.quality;
        options.showFps = c.showFps;
        auto driver = makeDriver(options);
        auto view = driver->makeView(output({200, 100}));
        EXPECT_EQ(view->quality().automatic(), !c.quality);
        if (c.quality) {
            EXPECT_EQ(view->quality().level(), *c.quality);
        }
        ASSERT_TRUE(view->picture()) << "made and attached";
        // The label shows the rate counted over a second, over the frame: the
        // bottom-left corner, where its box is, differs from the same frames
        // drawn without it.
        LoopOptions withoutFps = options;
        withoutFps.showFps = false;
        auto other = makeDriver(withoutFps);
        auto plain = other->makeView(output({200, 100}));
        const double start = wall_;
        for (double second : {0.0, 1.1, 1.2}) {  // the text is set after the second frame
            wall_ = start + second;
            driver->drawFrame({view.get()});
            other->drawFrame({plain.get()});
        }
        device->finish();
        const auto a = view->lastDrawable()->readBytes(), b = plain->lastDrawable()->readBytes();
        const std::size_t corner = (std::size_t(100 - 10) * 200 + 10) * 4;
        EXPECT_EQ(a[corner] != b[corner] || a[corner + 1] != b[corner + 1], c.showFps);
    }
}

TEST_F(FrameDriverTest, FramesComeAtTheRateAndAtOnceAfterNothingWasShown) {
    LoopOptions options;
    options.maxFps = 20;
    auto driver = makeDriver(options);
    auto view = driver->makeView(output({64, 40}));
    EXPECT_EQ(driver->untilDue(), 0) << "the first frame is due at once";
    driver->drawFrame({view.get()});
    EXPECT_NEAR(driver->untilDue(), 0.05, 1e-9);
    wall_ += 0.03;
    EXPECT_NEAR(driver->untilDue(), 0.02, 1e-9);
    wall_ += 0.02;
    EXPECT_EQ(driver->untilDue(), 0);
    driver->drawFrame({view.get()});
    // Shown again after a while with nothing shown: due at once, and paced
    // from there.
    driver->nothingShown();
    wall_ += 0.01;
    EXPECT_EQ(driver->untilDue(), 0);
    driver->drawFrame({view.get()});
    EXPECT_NEAR(driver->untilDue(), 0.05, 1e-9);
}

// Frames that cost far more than the rate allows even at the lowest level
// come less often: the longest interval any view's governor asks for.
TEST_F(FrameDriverTest, DearFramesComeLessOften) {
    LoopOptions options;
    options.quality = std::nullopt;  // automatic
    auto driver = makeDriver(options);
    auto cheap = driver->makeView(output({64, 40}));
    auto dear = driver->makeView(output({48, 30}));
    cheap->fixFrameCostForTest(SaverView::FrameCost{1, 0});
    dear->fixFrameCostForTest(SaverView::FrameCost{200, 0});
    for (int i = 0; i < 200; ++i) {
        wall_ += driver->untilDue();
        driver->drawFrame({cheap.get(), dear.get()});
        device->finish();
    }
    EXPECT_EQ(cheap->quality().level(), 0);
    EXPECT_EQ(dear->quality().level(), kQualityLevels - 1);
    EXPECT_NEAR(driver->untilDue(), dear->quality().frameInterval(), 1e-9);
    EXPECT_GT(dear->quality().frameInterval(), 0.2);
}

TEST_F(FrameDriverTest, TheScenesClockRunsAtTheSpeedAndUnshownPicturesGo) {
    LoopOptions options;
    options.speed = 8;
    auto driver = makeDriver(options);
    EXPECT_EQ(driver->mediaTimeAt(wall_), wall_);
    EXPECT_EQ(driver->mediaTimeAt(wall_ + 2), wall_ + 16);

    auto kept = driver->makeView(output({64, 40}));
    auto gone = driver->makeView(output({72, 45}));
    driver->drawFrame({kept.get(), gone.get()});
    EXPECT_EQ(driver->pictures().pictures().size(), 2u);
    gone.reset();
    // 3 s of media time after its last frame: 0.375 s of the wall at speed 8.
    for (int i = 0; i < 10; ++i) {
        wall_ += 0.05;
        driver->drawFrame({kept.get()});
    }
    EXPECT_EQ(driver->pictures().pictures().size(), 1u);
    EXPECT_EQ(driver->pictures().pictures().begin()->second, kept->picture());
}

}  // namespace
}  // namespace orielux
