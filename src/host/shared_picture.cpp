// SPDX-License-Identifier: MIT
#include "host/shared_picture.h"

#include <algorithm>
#include <charconv>

#include "host/picture_registry.h"
#include "host/view.h"

namespace orielux {

std::string shortestText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // whole numbers; not inf or nan
    return text;
}

std::string SharedPicture::key(Size size, double scale) {
    std::string text = shortestText(size.width);
    text += 'x';
    text += shortestText(size.height);
    text += '@';
    text += shortestText(scale);
    return text;
}

std::shared_ptr<SharedPicture> SharedPicture::make(Size size, double scale, std::uint64_t seed,
                                                   const std::shared_ptr<Device>& device, const SceneSettings& settings,
                                                   std::weak_ptr<const PictureRegistry> registry,
                                                   std::shared_ptr<CanvasPrograms> programs) {
    if (!device) return nullptr;
    auto canvas = Canvas::create(device, std::move(programs));
    if (!canvas) return nullptr;
    auto queue = device->makeCommandQueue();
    if (!queue) return nullptr;

    // A live picture fills a new design's textures over frames, so that no
    // frame waits long for them; a still or a clip fills them at once.
    if (!settings.executor->runsAtOnce()) canvas->store().spreadUploads(kUploadBudget);

    auto picture = std::make_shared<SharedPicture>();
    picture->device_ = device;
    picture->queue_ = std::move(queue);
    picture->canvas_ = canvas;
    picture->registry_ = std::move(registry);
    picture->scene_ = OrieluxScene::create(size, scale, seed, canvas->sharedStore(), settings);
    return picture;
}

void SharedPicture::addViewer(const std::shared_ptr<SaverView>& view) {
    for (const auto& viewer : viewers_)
        if (viewer.lock() == view) return;
    std::erase_if(viewers_, [](const std::weak_ptr<SaverView>& viewer) { return viewer.expired(); });
    viewers_.push_back(view);
}

void SharedPicture::removeViewer(const SaverView* view) {
    std::erase_if(viewers_, [view](const std::weak_ptr<SaverView>& viewer) {
        auto strong = viewer.lock();
        return !strong || strong.get() == view;
    });
}

int SharedPicture::viewerCount() const {
    return int(std::count_if(viewers_.begin(), viewers_.end(), [](const auto& viewer) { return !viewer.expired(); }));
}

void SharedPicture::tick(double now) {
    if (now != filledAt_) {  // once a frame, however many views ask
        // Until some picture of the process shows, a longer frame is not
        // seen: the first design goes up at once. So does the first design
        // of a picture that no view shows yet (a view's next size, a new
        // monitor): the view waits for it, the frames that pay show the
        // other pictures, and spread over them the wait grows by a frame
        // a texture.
        const auto registry = registry_.lock();
        const bool anyOnShow = registry ? registry->anyOpened() : scene_->opened();
        const bool awaited = viewerCount() == 0 && !scene_->opened();
        if (anyOnShow && !awaited) canvas_->store().continueUploads();
        else canvas_->store().finishUploads();
        filledAt_ = now;
    }
    scene_->tick(now);
}

void SharedPicture::draw(double now, Texture& target, CommandBuffer& commandBuffer, const FrameQuality& quality) {
    tick(now);
    shownAt_ = now;
    auto compose = [&](Texture& into) {
        canvas_->encode(into, scene_->nextFrame(now, quality, {into.width(), into.height()}), commandBuffer);
    };
    if (viewerCount() <= 1) {
        compose(target);
        return;
    }
    if (!texture_ || texture_->width() != target.width() || texture_->height() != target.height())
        texture_ = device_->makeTexture(target.format(), target.width(), target.height());
    if (!texture_) return;
    if (now - drawnAt_ >= 0.02) {
        compose(*texture_);
        drawnAt_ = now;
    }
    commandBuffer.copy(*texture_, target);
}

}  // namespace orielux
