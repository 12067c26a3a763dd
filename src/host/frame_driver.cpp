// SPDX-License-Identifier: MIT
#include "host/frame_driver.h"

#include <algorithm>

#include "base/queue.h"
#include "host/quality.h"

namespace orielux {

FrameDriver::FrameDriver(std::shared_ptr<Device> device, const PictureSettings& pictures, const LoopOptions& options,
                         Clock clock)
    : device_(std::move(device)),
      pictures_(PictureRegistry::create(device_, pictures)),
      options_(options),
      clock_(std::move(clock)),
      start_(clock_()),
      pacer_(options.maxFps) {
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
    made->startAnimation();
    return made;
}

double FrameDriver::untilDue() {
    const double wall = clock_();
    if (paused_) {
        paused_ = false;
        pacer_.restart(wall);
    }
    return std::max(0.0, pacer_.due() - wall);
}

void FrameDriver::drawFrame(const std::vector<SaverView*>& views) {
    const double wall = clock_();
    const double now = mediaTimeAt(wall);
    for (SaverView* view : views) view->animateOneFrame(now);
    std::erase_if(labels_, [](const Labelled& labelled) { return labelled.view.expired(); });
    for (const Labelled& labelled : labels_)
        if (auto view = labelled.view.lock())
            labelled.label->update(wall, view->framesDrawn(), view->gpuMilliseconds(), view->quality().label());
    if (device_) device_->poll();
    mainQueue().drain();
    pictures_->sweep(now);
    // The longest interval any view's quality asks for.
    double interval = pacer_.interval();
    for (SaverView* view : views) interval = std::max(interval, view->quality().frameInterval());
    pacer_.frameDrawn(clock_(), interval);
}

}  // namespace orielux
