// SPDX-License-Identifier: MIT
#pragma once
// One picture shared by every view of the same size and pixel scale: one
// scene, one canvas, one command queue. A registry (host/picture_registry.h)
// makes it, hands it out and lets it go. Each frame the scene composes a
// frame record and the canvas encodes it: with one viewer straight into the
// view's drawable; with several at most every 20 ms into a texture of the
// picture's own, of which each viewer receives a copy.
//
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/frame_quality.h"
#include "base/geometry.h"
#include "gpu/canvas.h"
#include "gpu/device.h"
#include "scene/scene.h"

namespace orielux {

class PictureRegistry;
class SaverView;

// How a new picture makes its scene. The live saver passes the settings of
// its environment; the still and clip tools also ask for a fixed seed, a
// scene that does its work at once and a starting cycle time.
struct PictureSettings {
    std::optional<std::uint64_t> seed;  // absent: eight bytes of the system's random source, once per process
    SceneSettings scene;                // as the scene takes them
};

class SharedPicture {
public:
    // A picture of this size (points) and scale whose scene is made from
    // seed as settings say; registry: the registry it belongs to, asked
    // whether any of its pictures is on show yet; programs: the compiled
    // programs its canvas draws with (shared by the registry's pictures).
    // nullptr when its canvas or command queue cannot be made.
    static std::shared_ptr<SharedPicture> make(Size size, double scale, std::uint64_t seed,
                                               const std::shared_ptr<Device>& device, const SceneSettings& settings,
                                               std::weak_ptr<const PictureRegistry> registry,
                                               std::shared_ptr<CanvasPrograms> programs);

    // "1440.0x900.0@2.0": each number in its shortest round-trip form, always
    // with a fractional part.
    static std::string key(Size size, double scale);

    // The main thread's time a frame for filling a new design's textures.
    static constexpr double kUploadBudget = 0.003;

    // Goes on filling the textures of a new design (at most once per media
    // time) and ticks the scene: what a frame does to a picture not drawn
    // yet, as a view's next size waits for its first design.
    void tick(double now);

    // Ticks the picture and draws the frame into target (see the header
    // note): the scene composes the frame record at the given quality
    // (base/frame_quality.h) for a target of that size, and the canvas
    // encodes it.
    void draw(double now, Texture& target, CommandBuffer& commandBuffer, const FrameQuality& quality = {});

    // The views showing this picture, held weakly; adding is idempotent.
    void addViewer(const std::shared_ptr<SaverView>& view);
    void removeViewer(const SaverView* view);
    int viewerCount() const;

    // The picture's scene (the still and clip tools tick it ahead).
    OrieluxScene& scene() const { return *scene_; }
    // The canvas that draws it.
    const Canvas& canvas() const { return *canvas_; }
    // The media time of the last draw; -infinity before the first.
    double shownAt() const { return shownAt_; }
    // The media time of the last render into the copy source; -1 before the
    // first.
    double drawnAt() const { return drawnAt_; }
    // The picture's own texture that several viewers copy from; nullptr
    // while there is one viewer, or when it could not be made.
    const Texture* copySource() const { return texture_.get(); }
    // A command buffer of the picture's queue; nullptr when none can be made.
    std::shared_ptr<CommandBuffer> commandBuffer() const { return queue_->commandBuffer(); }

private:
    std::shared_ptr<OrieluxScene> scene_;
    std::shared_ptr<Canvas> canvas_;  // the scene's textures (its store), and the encoder of its frames
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<Texture> texture_;  // the copy source on the shared path
    double drawnAt_ = -1;               // media time of the last render into texture_
    double shownAt_ = -1e300;           // media time of the last draw
    double filledAt_ = -1e300;          // media time of the last filling of textures
    std::vector<std::weak_ptr<SaverView>> viewers_;
    std::weak_ptr<const PictureRegistry> registry_;
};

// Formats a double as the shortest text that reads back to it, with ".0"
// added to whole numbers.
std::string shortestText(double value);

}  // namespace orielux
