// SPDX-License-Identifier: MIT
#include "host/frame_driver.h"

#include <algorithm>
#include <cstdio>

#include "base/queue.h"
#include "host/quality.h"
#include "host/shared_picture.h"

namespace orielux {

namespace {

// The program's start, as near as a library can tell: before main.
const double gProgramStart = steadySeconds();

}  // namespace

FrameDriver::FrameDriver(std::shared_ptr<Device> device, const PictureSettings& pictures, const LoopOptions& options,
                         Clock clock)
    : device_(std::move(device)),
      pictures_(PictureRegistry::create(device_, pictures)),
      options_(options),
      clock_(std::move(clock)),
      start_(clock_()),
      pacer_(options.maxFps),
      power_(options.powerSupplies, kPowerLookAgain),
      onBattery_(power_.onBattery()) {
    pacer_.restart(start_);
}

std::shared_ptr<SaverView> FrameDriver::makeView(std::unique_ptr<ViewOutput> output) {
    ViewOptions view;
    view.quality = options_.quality;
    view.maxFps = options_.maxFps;
    view.countProcessorTime = device_ && softwareRenderer(device_->renderer());
    const double scale = output->pixelScale();
    auto made = SaverView::create(std::move(output), pictures_, view);
    if (options_.showFps && device_) {
        auto label = std::make_shared<FpsLabel>(device_, scale);
        made->setOverlay(
            [label](Texture& drawable, CommandBuffer& commandBuffer) { label->drawInto(drawable, commandBuffer); });
        labels_.push_back({made, std::move(label)});
    }
    if (options_.verbose) counted_.push_back({made, made->framesDrawn()});
    made->startAnimation();
    return made;
}

double FrameDriver::untilDue() {
    const double wall = clock_();
    const bool battery = power_.onBattery();
    if (paused_ || (onBattery_ && !battery)) {  // shown again, or back on mains: a frame at once
        paused_ = false;
        pacer_.restart(wall);
    }
    onBattery_ = battery;
    const double wait = std::max(0.0, pacer_.due() - wall);
    return battery ? std::min(wait, kPowerLookAgain) : wait;
}

void FrameDriver::drawFrame(const std::vector<SaverView*>& views) {
    const double wall = clock_();
    const double now = mediaTimeAt(wall);
    for (SaverView* view : views) view->animateOneFrame(now);
    if (options_.verbose && !firstPictureSaid_) {
        for (SaverView* view : views) {
            const auto picture = view->picture();
            if (!picture || !picture->scene().opened()) continue;
            std::fprintf(stderr, "orielux: the first picture was drawn %.3f s after the start\n",
                         steadySeconds() - gProgramStart);
            firstPictureSaid_ = true;
            break;
        }
    }
    if (options_.verbose) sayRates(wall);
    std::erase_if(labels_, [](const Labelled& labelled) { return labelled.view.expired(); });
    for (const Labelled& labelled : labels_)
        if (auto view = labelled.view.lock())
            labelled.label->update(wall, view->framesDrawn(), view->gpuMilliseconds(),
                                   onBattery_ ? std::string(view->quality().label()) + "  on battery"
                                              : std::string(view->quality().label()));
    if (device_) device_->poll();
    mainQueue().drain();
    pictures_->sweep(now);
    // The longest interval any view's quality asks for.
    double interval = pacer_.interval();
    if (onBattery_)
        interval = std::max(interval, options_.batteryFps > 0 ? 1.0 / options_.batteryFps : kStillOnBatteryInterval);
    for (SaverView* view : views) interval = std::max(interval, view->quality().frameInterval());
    pacer_.frameDrawn(clock_(), interval);
}

void FrameDriver::sayRates(double wall) {
    if (countedSince_ < 0) {
        countedSince_ = wall;
        processorAtReport_ = processSeconds();
    }
    const double span = wall - countedSince_;
    if (span < kRateEvery) return;
    const double processor = processSeconds();
    std::erase_if(counted_, [](const Counted& counted) { return counted.view.expired(); });
    const double share = 100 * (processor - processorAtReport_) / span;
    for (Counted& counted : counted_) {
        const auto view = counted.view.lock();
        const std::int64_t frames = view->framesDrawn();
        std::fprintf(stderr, "orielux: %.1f frames a second at quality %s, %.0f %% of a processor, over %.0f s\n",
                     double(frames - counted.frames) / span, std::string(view->quality().label()).c_str(), share, span);
        counted.frames = frames;
    }
    countedSince_ = wall;
    processorAtReport_ = processor;
}

}  // namespace orielux
