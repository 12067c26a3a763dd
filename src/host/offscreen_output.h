// SPDX-License-Identifier: MIT
#pragma once
// An off-screen output of a fixed size and scale (stills, clips, tests): its
// drawable is kept and can be read back after each frame.
//
// Threads: main thread only.

#include <memory>

#include "base/geometry.h"
#include "host/view.h"

namespace orielux {

class OffscreenOutput : public ViewOutput {
public:
    OffscreenOutput(Size bounds, double scale) : bounds_(bounds), scale_(scale) {}
    Size bounds() const override { return bounds_; }
    double pixelScale() const override { return scale_; }
    std::shared_ptr<Texture> nextDrawable(Device& device, int width, int height) override {
        if (!drawable_ || drawable_->width() != width || drawable_->height() != height)
            drawable_ = device.makeTexture(PixelFormat::bgra8Unorm, width, height);
        return drawable_;
    }
    void present(CommandBuffer&, Texture&) override {}
    void setBounds(Size bounds) { bounds_ = bounds; }

private:
    Size bounds_;
    double scale_;
    std::shared_ptr<Texture> drawable_;
};

}  // namespace orielux
