// SPDX-License-Identifier: MIT
#pragma once
// The live saver's frames, the same behind every display server: when the
// next frame is due (-max-fps, and a longer interval while even the lowest
// quality cannot hold the rate), the scene's clock (-speed), the pictures'
// registry and letting go of the pictures nobody shows, each view's quality
// governor and the processor time it is fed on a software renderer, the
// frame-rate labels (-fps), and after each frame the GPU's completed work and
// the main queue. The X11 and Wayland loops (host/x11_loop.h,
// host/wayland.h) only wait for their events and call it: which views are
// shown, and when, is theirs to say.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "host/fps_label.h"
#include "host/pacing.h"
#include "host/picture_registry.h"
#include "host/power.h"
#include "host/process.h"
#include "host/view.h"

namespace orielux {

struct LoopOptions {
    double speed = 1;  // the scene's clock runs this much faster than the wall clock
    bool showFps = false;
    int maxFps = 30;             // frames per second at most, >= 1
    std::optional<int> quality;  // -quality: every view's fixed level; none: automatic (host/quality.h)
    // On battery: frames per second at most (>= 0); 0 holds one still frame,
    // drawn again once a minute, when the time of day has visibly moved.
    int batteryFps = 10;
    std::string powerSupplies = kPowerSupplyFolder;  // where the power state is read (tests: a fixture)
    // -verbose: say on stderr, once, how long after the program's start the
    // first frame with a window in it was drawn, then every kRateEvery
    // seconds each view's frame rate and quality and the process's share of
    // a processor.
    bool verbose = false;
};

// How often -verbose tells the frame rates, in seconds.
inline constexpr double kRateEvery = 10;

// How often a still frame on battery is drawn again, and how long the loop
// waits at most on battery before it looks again at the power state.
inline constexpr double kStillOnBatteryInterval = 60;
inline constexpr double kPowerLookAgain = 1;

class FrameDriver {
public:
    // The wall clock the frames are paced by: steady seconds.
    using Clock = std::function<double()>;

    // device: the process's; pictures: how its pictures make their scenes;
    // clock: the wall clock (tests give their own); the saver starts at its
    // time now, which is also the scene's media time then.
    FrameDriver(std::shared_ptr<Device> device, const PictureSettings& pictures, const LoopOptions& options,
                Clock clock = steadySeconds);

    // A view of this output, drawn with the options' quality (its governor
    // fed the processor time too on a software renderer) and, with -fps, a
    // frame-rate label over it.
    std::shared_ptr<SaverView> makeView(std::unique_ptr<ViewOutput> output);

    // Seconds from now until the next frame is due; 0 when it is due. On
    // battery at most kPowerLookAgain, so that mains power, read every
    // second off the frame path, brings the normal rate back within two.
    double untilDue();
    // Nothing is shown: the first frame once something is comes at once.
    void nothingShown() { paused_ = true; }

    // Draws one frame of each of these views (the ones shown) at the wall
    // time now, then collects the GPU's completed work, runs the main queue,
    // lets go of pictures nobody shows and sets when the next frame is due:
    // at the rate, or the battery's rate on battery, or later when a view's
    // frames cost more than the rate allows.
    void drawFrame(const std::vector<SaverView*>& views);

    // The media time (scene seconds) at a wall time.
    double mediaTimeAt(double wall) const { return start_ + (wall - start_) * options_.speed; }

    const std::shared_ptr<Device>& device() const { return device_; }
    PictureRegistry& pictures() { return *pictures_; }
    const std::shared_ptr<PictureRegistry>& sharedPictures() const { return pictures_; }

private:
    struct Labelled {
        std::weak_ptr<SaverView> view;
        std::shared_ptr<FpsLabel> label;
    };
    // A view's frames counted for -verbose since the last report.
    struct Counted {
        std::weak_ptr<SaverView> view;
        std::int64_t frames = 0;
    };
    void sayRates(double wall);

    std::shared_ptr<Device> device_;
    std::shared_ptr<PictureRegistry> pictures_;
    LoopOptions options_;
    Clock clock_;
    double start_;
    FramePacer pacer_;
    bool paused_ = false;
    PowerWatch power_;
    bool onBattery_ = false;  // as the last untilDue saw it
    std::vector<Labelled> labels_;
    bool firstPictureSaid_ = false;
    std::vector<Counted> counted_;
    double countedSince_ = -1;      // wall time of the last report
    double processorAtReport_ = 0;  // the process's processor seconds then
};

}  // namespace orielux
