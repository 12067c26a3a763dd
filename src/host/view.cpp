// SPDX-License-Identifier: MIT
#include "host/view.h"

#include <algorithm>
#include <cmath>

#include "base/queue.h"
#include "host/picture_registry.h"
#include "host/shared_picture.h"

namespace orielux {

std::shared_ptr<SaverView> SaverView::create(std::unique_ptr<ViewOutput> output,
                                             std::shared_ptr<PictureRegistry> pictures, const ViewOptions& options) {
    std::shared_ptr<SaverView> view(new SaverView());
    view->output_ = std::move(output);
    view->device_ = pictures ? pictures->device() : nullptr;
    view->pictures_ = std::move(pictures);
    view->options_ = options;
    view->quality_ = QualityGovernor(options.quality, options.maxFps);
    return view;
}

void SaverView::startAnimation() { attach(); }

void SaverView::stopAnimation() {
    if (picture_) picture_->removeViewer(this);
}

void SaverView::attach() {
    const Size bounds = output_->bounds();
    const double w = bounds.width, h = bounds.height;
    if (!(w >= 1) || !(h >= 1)) return;
    if (!device_) return;
    // The scene renders at no fewer than one pixel per point (it takes a
    // smaller scale as 1), so a view does too: its drawable then matches the
    // picture, and the picture's scene matches the view on the next frame.
    const double k = std::max(output_->pixelScale(), 1.0);
    if (picture_) {
        // A picture of another size stays on show while the size settles.
        picture_->addViewer(shared_from_this());
        return;
    }
    drawableWidth_ = int(std::round(w * k));
    drawableHeight_ = int(std::round(h * k));
    picture_ = pictures_->picture(bounds, k);
    if (picture_) picture_->addViewer(shared_from_this());
}

void SaverView::follow(double now, Size bounds, double k) {
    if (!picture_ || !(bounds.width >= 1) || !(bounds.height >= 1)) return;
    const std::pair<Size, double> wanted{bounds, k};
    if (picture_->scene().size() == bounds && picture_->scene().scale() == k) {
        resizing_.reset();
        next_ = nullptr;
        held_ = nullptr;
        return;
    }
    if (resizing_ != wanted) {
        resizing_ = wanted;
        resizedAt_ = now;
        next_ = nullptr;
    }
    if (!next_ && now - resizedAt_ >= kSettle) next_ = pictures_->picture(bounds, k);
    if (!next_) return;
    next_->tick(now);
    const OrieluxScene& scene = next_->scene();
    if (!scene.state().ready[std::size_t(scene.shownSlot())]) return;
    picture_->removeViewer(this);
    picture_ = std::move(next_);
    picture_->addViewer(shared_from_this());
    drawableWidth_ = int(std::round(bounds.width * k));
    drawableHeight_ = int(std::round(bounds.height * k));
    resizing_.reset();
    held_ = nullptr;
}

void SaverView::animateOneFrame(double now) {
    attach();
    if (!picture_) return;
    const Size bounds = output_->bounds();
    const double k = std::max(output_->pixelScale(), 1.0);
    follow(now, bounds, k);
    auto commandBuffer = picture_->commandBuffer();
    if (!commandBuffer) return;
    // The drawable has the output's size; the picture may still have the
    // previous one.
    int width = drawableWidth_, height = drawableHeight_;
    if (resizing_ && bounds.width >= 1 && bounds.height >= 1) {
        width = int(std::round(bounds.width * k));
        height = int(std::round(bounds.height * k));
    }
    auto drawable = output_->nextDrawable(*device_, width, height);
    if (!drawable) return;
    if (width == drawableWidth_ && height == drawableHeight_) {
        picture_->draw(now, *drawable, *commandBuffer, quality_.quality());
    } else {
        if (!held_ || held_->width() != drawableWidth_ || held_->height() != drawableHeight_)
            held_ = device_->makeTexture(drawable->format(), drawableWidth_, drawableHeight_);
        if (!held_) return;
        picture_->draw(now, *held_, *commandBuffer, quality_.quality());
        commandBuffer->blitScaled(*held_, *drawable);
    }
    if (overlay_) overlay_(*drawable, *commandBuffer);
    std::weak_ptr<SaverView> weak = weak_from_this();
    const double processor = options_.countProcessorTime ? processorTime_.sinceLast() : 0;
    commandBuffer->addCompletedHandler([weak, processor, fixed = fixedCost_](double milliseconds) {
        const FrameCost cost = fixed.value_or(FrameCost{milliseconds, processor});
        mainQueue().post([weak, cost] {
            if (auto view = weak.lock()) view->recordGpuTime(cost.gpuMilliseconds, cost.processorMilliseconds);
        });
    });
    output_->present(*commandBuffer, *drawable);
    commandBuffer->commit();
    lastDrawable_ = std::move(drawable);
    framesDrawn_ += 1;
}

void SaverView::recordGpuTime(double milliseconds, double processorMilliseconds) {
    quality_.frameTime(std::max(milliseconds, processorMilliseconds));
    gpuSum_ += milliseconds;
    gpuCount_ += 1;
    if (gpuCount_ == 60) {
        gpuMilliseconds_ = gpuSum_ / 60;
        gpuSum_ = 0;
        gpuCount_ = 0;
    }
}

double SaverView::curtain() const {
    if (!picture_) return 1;
    const OrieluxScene& scene = picture_->scene();
    return scene.curtainAt(scene.lastWorkingTick());
}

}  // namespace orielux
