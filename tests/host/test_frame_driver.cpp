// SPDX-License-Identifier: MIT
// The frame driver behind the X11 and Wayland loops, on off-screen views and
// a clock of the test's own: what views it makes, when frames are due, the
// longer interval that dear frames ask for, the scene's clock at -speed,
// pictures let go once nobody shows them, and the rate on battery (the power
// supplies read from a fixture folder laid out as the kernel's).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_driver.h"
#include "host/offscreen_output.h"
#include "host/power.h"
#include "support/child_process.h"
#include "support/gpu_test.h"

namespace orielux {
namespace {

class FrameDriverTest : public test::GpuTest {
protected:
    std::unique_ptr<FrameDriver> makeDriver(const LoopOptions& options) {
        PictureSettings pictures;
        pictures.seed = 9;
        pictures.scene.executor = &SceneExecutor::atOnce();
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
    // The levels come one a few frames apart: about 30 frames reach the last
    // one and its longer interval; twice that leaves room.
    for (int i = 0; i < 60; ++i) {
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

// A folder laid out as /sys/class/power_supply: one folder per supply with
// the files the power state is read from.
class PowerSupplies {
public:
    void add(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string folder = directory_.file(name);
        mkdir(folder.c_str(), 0755);
        for (const auto& [file, text] : files) std::ofstream(folder + "/" + file) << text << "\n";
    }
    const std::string& path() const { return directory_.path(); }
    std::string file(const std::string& name) const { return directory_.file(name); }

private:
    testing_support::TemporaryDirectory directory_;
};

TEST(PowerTest, OnBatteryOnlyWithAMachineBatteryAndNoAdapterOnline) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Supply {
        const char* name;
        Files files;
    };
    struct Case {
        const char* name;
        std::vector<Supply> supplies;
        bool onBattery;
    };
    const Files battery = {{"type", "Battery"}, {"status", "Discharging"}};
    const Case kCases[] = {
        {"no supplies: a desktop", {}, false},
        {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, false},
        {"battery, mains offline", {{"BAT0", battery}, {"AC", {{"type", "Mains"}, {"online", "0"}}}}, true},
        {"battery, mains online", {{"BAT0", battery}, {"AC", {{"type", "Mains"}, {"online", "1"}}}}, false},
        {"battery, a USB-C adapter online",
         {{"BAT0", battery}, {"ucsi-source-psy-1", {{"type", "USB_PD"}, {"online", "1"}}}},
         false},
        {"battery and no adapter", {{"BAT1", battery}}, true},
        {"only a mouse's battery", {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}}}}, false},
        {"an unreadable type", {{"BAT0", {{"status", "Discharging"}}}}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PowerSupplies supplies;
        for (const Supply& supply : c.supplies) supplies.add(supply.name, supply.files);
        EXPECT_EQ(onBatteryNow(supplies.path()), c.onBattery);
    }
    EXPECT_FALSE(onBatteryNow("/nonexistent/power_supply")) << "a machine whose supplies cannot be read is on mains";
}

// On battery the frames come at the battery's rate (or one still frame a
// minute at 0) and the loop looks again at the power every second; back on
// mains the next frame is due at once and the normal rate returns. The
// power is read by the driver's own watch, on its own thread: the test waits
// for the change itself, with a deadline that only catches a hang.
TEST_F(FrameDriverTest, OnBatteryFramesComeAtTheBatteryRateAndMainsBringsTheRateBack) {
    struct Case {
        const char* name;
        int batteryFps;
        double interval;  // between frames on battery
    };
    constexpr Case kCases[] = {{"the default", 10, 0.1}, {"a still frame", 0, kStillOnBatteryInterval}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PowerSupplies supplies;
        supplies.add("BAT0", {{"type", "Battery"}});
        supplies.add("AC", {{"type", "Mains"}, {"online", "0"}});
        LoopOptions options;
        options.maxFps = 30;
        options.batteryFps = c.batteryFps;
        options.powerSupplies = supplies.path();
        auto driver = makeDriver(options);
        auto view = driver->makeView(output({64, 40}));
        EXPECT_EQ(driver->untilDue(), 0);
        driver->drawFrame({view.get()});
        EXPECT_NEAR(driver->untilDue(), std::min(c.interval, kPowerLookAgain), 1e-9);
        wall_ += c.interval - 0.01;
        EXPECT_GT(driver->untilDue(), 0) << "not before the battery's interval";
        wall_ += 0.01;
        EXPECT_EQ(driver->untilDue(), 0);
        driver->drawFrame({view.get()});

        std::ofstream(supplies.file("AC/online")) << "1\n";
        const double deadline = testing_support::monotonicNow() + testing_support::kHangSeconds;
        while (driver->untilDue() > 0 && testing_support::monotonicNow() < deadline) usleep(20000);
        EXPECT_EQ(driver->untilDue(), 0) << "back on mains, a frame at once";
        driver->drawFrame({view.get()});
        EXPECT_NEAR(driver->untilDue(), 1.0 / 30, 1e-9) << "and the normal rate";
    }
}

}  // namespace
}  // namespace orielux
