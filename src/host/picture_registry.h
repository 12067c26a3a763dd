// SPDX-License-Identifier: MIT
#pragma once
// The shared pictures of one saver: every view of one size and pixel scale
// shows the same picture (host/shared_picture.h), found here by a key text
// of the size and the scale. A picture goes once no view holds it and none
// has drawn it for kReleaseAfter seconds (sweep). All pictures of a registry
// share one seed and one clock: a new picture joins the scene of one
// already on show, so every size shows the same design at the same time of
// day. The live saver has one registry, its frame driver's; a still or a
// clip has its own; every test makes a fresh one.
//
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/geometry.h"
#include "gpu/device.h"
#include "host/shared_picture.h"

namespace orielux {

class PictureRegistry : public std::enable_shared_from_this<PictureRegistry> {
public:
    // device may be null: then no picture is ever made. settings: how each
    // new picture makes its scene; its seed, when absent, is eight bytes of
    // the system's random source, drawn once for the registry.
    static std::shared_ptr<PictureRegistry> create(std::shared_ptr<Device> device, const PictureSettings& settings);

    // The picture of this size (points) and scale, made and registered on
    // first request. nullptr, with nothing registered, when its canvas or
    // command queue cannot be made; the caller asks again later.
    std::shared_ptr<SharedPicture> picture(Size size, double scale);

    // Lets go of every picture that no view holds and none has drawn for
    // kReleaseAfter seconds before now (its scene, canvas and textures go
    // with it; its queued preparation is dropped).
    void sweep(double now);
    static constexpr double kReleaseAfter = 3;

    // The pictures by key (SharedPicture::key).
    const std::map<std::string, std::shared_ptr<SharedPicture>>& pictures() const { return pictures_; }
    // Whether a picture of this registry has shown its first design.
    bool anyOpened() const;
    const std::shared_ptr<Device>& device() const { return device_; }

private:
    PictureRegistry() = default;

    std::shared_ptr<Device> device_;
    PictureSettings settings_;
    std::uint64_t seed_ = 0;
    std::shared_ptr<CanvasPrograms> programs_;  // made with the first picture
    std::map<std::string, std::shared_ptr<SharedPicture>> pictures_;
};

}  // namespace orielux
