// SPDX-License-Identifier: MIT
#include "host/picture_registry.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/random_seed.h"

namespace orielux {

std::shared_ptr<PictureRegistry> PictureRegistry::create(std::shared_ptr<Device> device,
                                                         const PictureSettings& settings) {
    std::shared_ptr<PictureRegistry> registry(new PictureRegistry());
    registry->device_ = std::move(device);
    registry->settings_ = settings;
    registry->seed_ = settings.seed ? *settings.seed : randomSeed();
    return registry;
}

std::shared_ptr<SharedPicture> PictureRegistry::picture(Size size, double scale) {
    const std::string name = SharedPicture::key(size, scale);
    if (auto found = pictures_.find(name); found != pictures_.end()) return found->second;
    if (!device_) return nullptr;
    SceneSettings scene = settings_.scene;
    // A still or a clip (a scene whose work is done at once, at a fixed phase) keeps its own
    // clock; live pictures join the one on show longest.
    if (!(scene.executor->runsAtOnce() && scene.phase)) {
        for (const auto& [otherName, other] : pictures_) {
            auto join = other->scene().joinPoint();
            if (!join) continue;
            if (!scene.join || join->origin < scene.join->origin) scene.join = join;
        }
    }
    // One set of programs for every picture: a variant one has translated
    // serves the others.
    if (!programs_) programs_ = CanvasPrograms::create(device_, PixelFormat::bgra8Unorm);
    if (!programs_) return nullptr;
    auto picture = SharedPicture::make(size, scale, seed_, device_, scene, weak_from_this(), programs_);
    if (!picture) return nullptr;
    pictures_.emplace(name, picture);
    return picture;
}

void PictureRegistry::sweep(double now) {
    const auto released = std::erase_if(pictures_, [now](const auto& entry) {
        const auto& [name, picture] = entry;
        return picture.use_count() == 1 && now - picture->shownAt() >= kReleaseAfter;
    });
#ifdef __GLIBC__
    // The painted images and the driver's texture storage of a picture are
    // large; hand the freed pages back rather than keep them in the heap.
    if (released > 0) malloc_trim(0);
#endif
}

bool PictureRegistry::anyOpened() const {
    return std::any_of(pictures_.begin(), pictures_.end(),
                       [](const auto& entry) { return entry.second->scene().opened(); });
}

}  // namespace orielux
