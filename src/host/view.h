// SPDX-License-Identifier: MIT
#pragma once
// A saver view: one output (a window of ours, a foreign X window, or an
// off-screen target) that shows the shared picture of its size and pixel
// scale, one frame per call of its frame callback, at the quality its
// governor chooses. When the output's size
// changes, the view keeps drawing its picture at the previous size into a
// texture of its own and stretches that over the new drawable; once the size
// has held still for kSettle seconds it asks for the new size's picture, and
// shows it from the moment its first design is ready. It keeps two small
// measurements (frames drawn, mean GPU time) and exposes the opening fade.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/geometry.h"
#include "gpu/device.h"
#include "host/quality.h"
#include "host/shared_picture.h"

namespace orielux {

// Where a view's frames go. The view asks for a drawable of its pixel size
// every frame and hands it back to be presented.
class ViewOutput {
public:
    virtual ~ViewOutput() = default;
    // The output's size in points; below 1 (or not a number) in either
    // direction, the view draws nothing.
    virtual Size bounds() const = 0;
    // Pixels per point; the view takes less than 1 as 1.
    virtual double pixelScale() const = 0;
    // A texture of the given pixel size to draw the frame into; nullptr when
    // there is none this frame.
    virtual std::shared_ptr<Texture> nextDrawable(Device& device, int width, int height) = 0;
    // Schedules the drawable's presentation with the frame's commands.
    virtual void present(CommandBuffer& commandBuffer, Texture& drawable) = 0;
    // Whether anything drawn would be seen: false while a window is
    // unmapped, fully covered or on a monitor that is off. The loop draws
    // nothing into an output that is not visible.
    virtual bool visible() const { return true; }
};

// How a view draws, fixed when it is made.
struct ViewOptions {
    // The level to keep (0 full ... kQualityLevels - 1), or none to follow
    // the frames' costs (host/quality.h).
    std::optional<int> quality = 0;
    // The frame rate asked for (-max-fps, or a clip's), >= 1: what the
    // governor measures the frames' costs against.
    int maxFps = 30;
    // Whether the governor also sees each frame's processor time: on a
    // software renderer (softwareRenderer), whose timer queries leave much
    // of a frame's cost out.
    bool countProcessorTime = false;
};

class PictureRegistry;

class SaverView : public std::enable_shared_from_this<SaverView> {
public:
    // pictures: where the view finds (or has made) the picture of its size
    // and scale; null, or a registry without a device: the view never
    // attaches and draws nothing.
    static std::shared_ptr<SaverView> create(std::unique_ptr<ViewOutput> output,
                                             std::shared_ptr<PictureRegistry> pictures,
                                             const ViewOptions& options = {});

    // The host's calls.
    void startAnimation();
    void stopAnimation();
    void animateOneFrame(double now);
    void setFrameSize() { attach(); }

    static constexpr double kSettle = 0.15;

    // The opening fade: 1 (closed, black) to 0 (open).
    double curtain() const;

    // Folds one frame's GPU time into the 60-frame mean (main thread) and
    // gives the governor the larger of it and the frame's processor cost
    // (FrameProcessorTime; 0 when not counted). The command buffers'
    // completion handlers call it; tests may too.
    void recordGpuTime(double milliseconds, double processorMilliseconds = 0);

    // What each frame costs as far as the governor is concerned, in place
    // of what the frames measure (the GPU time of their command buffers and
    // the processor time since the last frame): a seam for tests, so that the
    // speed of the renderer under test never decides their outcome. Nothing
    // in the product calls it.
    struct FrameCost {
        double gpuMilliseconds = 0;
        double processorMilliseconds = 0;
    };
    void fixFrameCostForTest(std::optional<FrameCost> cost) { fixedCost_ = cost; }

    std::int64_t framesDrawn() const { return framesDrawn_; }
    // The mean GPU time of the last complete batch of 60 frames.
    double gpuMilliseconds() const { return gpuMilliseconds_; }
    // The level its frames are drawn at, fed with every frame's cost.
    const QualityGovernor& quality() const { return quality_; }

    // Drawn over every frame after the picture and before presentation (the
    // frame-rate label); empty for nothing.
    using Overlay = std::function<void(Texture& drawable, CommandBuffer& commandBuffer)>;
    void setOverlay(Overlay overlay) { overlay_ = std::move(overlay); }

    const std::shared_ptr<SharedPicture>& picture() const { return picture_; }
    // The picture of the new size while the view waits for its first design.
    const std::shared_ptr<SharedPicture>& nextPicture() const { return next_; }
    ViewOutput& output() { return *output_; }
    const ViewOutput& output() const { return *output_; }
    // The drawable of the last frame drawn (off-screen views read it back).
    const std::shared_ptr<Texture>& lastDrawable() const { return lastDrawable_; }

private:
    SaverView() = default;
    void attach();
    // Follows a change of size: see the header note.
    void follow(double now, Size bounds, double scale);

    std::unique_ptr<ViewOutput> output_;
    std::shared_ptr<PictureRegistry> pictures_;
    std::shared_ptr<Device> device_;
    ViewOptions options_;
    QualityGovernor quality_{0, 30};
    Overlay overlay_;
    std::shared_ptr<SharedPicture> picture_;
    std::shared_ptr<SharedPicture> next_;              // of the new size, until its first design is ready
    std::optional<std::pair<Size, double>> resizing_;  // the new size and scale, while they differ
    double resizedAt_ = 0;                             // media time they last changed
    std::shared_ptr<Texture> held_;                    // the picture at its size, stretched over the drawable
    std::shared_ptr<Texture> lastDrawable_;
    int drawableWidth_ = 0;
    int drawableHeight_ = 0;
    FrameProcessorTime processorTime_;
    std::optional<FrameCost> fixedCost_;
    std::int64_t framesDrawn_ = 0;
    double gpuMilliseconds_ = 0;
    double gpuSum_ = 0;
    std::int64_t gpuCount_ = 0;
};

}  // namespace orielux
