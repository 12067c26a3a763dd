// SPDX-License-Identifier: MIT
#pragma once
// The GPU side of a scene: the three pipelines of the shader program and
// the variants of `picture` and `rays` made as frames need them, the two
// ping-pong images of traced light shafts, a blank texture bound wherever
// one is missing, the smaller target a picture below full resolution is
// composed into, and the picture's store (gpu/picture_store.h), which holds
// every texture the scene hands over: the scene is made with the store as
// its PictureTextures (base/frame.h). Once per frame the host hands the
// scene's FrameRecord to encode, which records the shafts pass
// (on frames that trace) and the main pass (picture, then additive dust).
//
// Main thread only: the canvas's fields, encode and the store all touch GL.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/frame.h"
#include "base/image.h"
#include "gpu/device.h"
#include "gpu/picture_store.h"
#include "gpu/shader.h"

namespace orielux {

// The compiled programs of canvases that draw into drawables of one pixel
// format on one device: the three pipelines of the shader program and the
// variants of `picture` and `rays`, made as frames first need them. Canvases
// may share one, so that a variant made (and translated, on a software
// renderer) for one picture serves the next: a view's next size, another
// monitor. Main thread only, as the canvases.
class CanvasPrograms final {
public:
    // nullptr when the program does not compile or a pipeline cannot be
    // made. The second form compiles the given program text instead (tests).
    static std::shared_ptr<CanvasPrograms> create(std::shared_ptr<Device> device, PixelFormat pixelFormat);
    static std::shared_ptr<CanvasPrograms> create(std::shared_ptr<Device> device, PixelFormat pixelFormat,
                                                  std::string_view programSource);

    PixelFormat pixelFormat() const { return pixelFormat_; }
    const Pipeline& basePipeline() const { return *basePipeline_; }  // fullScreen + picture, no blending
    const Pipeline& dustPipeline() const { return *dustPipeline_; }  // moteVertex + moteFragment, additive colour
    const Pipeline& raysPipeline() const { return *raysPipeline_; }  // fullScreen + rays into rgba16Float

    // The pipeline of a variant of `picture` or `rays` (see gpu/shader.h),
    // made on first use; the whole program's when the variant is 0 or
    // cannot be made (its pixels are the same).
    const Pipeline& picturePipeline(unsigned variant);
    const Pipeline& raysPipeline(unsigned variant);
    // The same for `settle` into rgba16Float (always with one light map);
    // nullptr when even its whole program could not be made.
    const Pipeline* settlePipeline(unsigned variant);
    // The same for `lampRays` into rgba16Float (switches of the design slots).
    const Pipeline* lampRaysPipeline(unsigned variant);
    // fullScreen + fade into rgba16Float; nullptr when it could not be made.
    const Pipeline* fadePipeline() const { return fadePipeline_.get(); }

    // The variants made so far: each is translated to machine code on a
    // software renderer, which keeps it (a few MiB) for the process's life.
    int variantsMade() const {
        return int(pictureVariants_.size() + raysVariants_.size() + settleVariants_.size() + lampRaysVariants_.size());
    }

private:
    explicit CanvasPrograms(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    // always: switches the whole program was compiled with too.
    const Pipeline& variantPipeline(std::map<unsigned, std::unique_ptr<Pipeline>>& made, unsigned variant,
                                    const char* entry, const Pipeline& whole, unsigned always = 0);

    std::shared_ptr<Device> device_;
    PixelFormat pixelFormat_ = PixelFormat::bgra8Unorm;
    std::string source_;                                             // the program text the variants are compiled from
    std::unique_ptr<ShaderFunction> fullScreen_;                     // the vertex stage the variants link with
    std::map<unsigned, std::unique_ptr<Pipeline>> pictureVariants_;  // null: could not be made
    std::map<unsigned, std::unique_ptr<Pipeline>> raysVariants_;
    std::map<unsigned, std::unique_ptr<Pipeline>> settleVariants_;
    std::map<unsigned, std::unique_ptr<Pipeline>> lampRaysVariants_;
    std::unique_ptr<Pipeline> basePipeline_;
    std::unique_ptr<Pipeline> settlePipeline_;
    std::unique_ptr<Pipeline> fadePipeline_;
    std::unique_ptr<Pipeline> lampRaysPipeline_;
    std::unique_ptr<Pipeline> dustPipeline_;
    std::unique_ptr<Pipeline> raysPipeline_;
};

class Canvas final {
public:
    // The canvas for drawables of pixelFormat; nullptr when the program does
    // not compile, a pipeline cannot be made or the blank texture cannot be
    // made. The second form compiles the given program text instead (tests);
    // the third draws with programs it shares (of their pixel format).
    static std::shared_ptr<Canvas> create(std::shared_ptr<Device> device, PixelFormat pixelFormat);
    static std::shared_ptr<Canvas> create(std::shared_ptr<Device> device, PixelFormat pixelFormat,
                                          std::string_view programSource);
    static std::shared_ptr<Canvas> create(std::shared_ptr<Device> device, std::shared_ptr<CanvasPrograms> programs);

    // Records this frame's passes into commandBuffer: into is the drawable
    // (or any texture of the canvas's pixel format); raySize the shafts
    // image's size in texels; trace asks for new shafts; latestShare (0..1)
    // is the newest shafts image's share in the cross-fade. Failed pieces
    // are dropped silently (no shafts target: no shafts; no main pass: no
    // frame; no mote buffer: no dust).
    void encode(Texture& into, const Uniforms& uniforms, std::span<const MoteInstance> motes,
                std::array<int, 2> raySize, bool trace, float latestShare, CommandBuffer& commandBuffer);
    // The same for a frame as the scene composed it for into, at its level
    // of quality: when the record names a smaller picture (below full
    // resolution), the picture is composed into a texture of that size of
    // the canvas's own and stretched over into; when that texture cannot be
    // made, the shafts are traced but no picture is drawn.
    void encode(Texture& into, const FrameRecord& frame, CommandBuffer& commandBuffer);

    // The picture's textures, and its filling over frames (the host calls
    // spreadUploads, continueUploads and finishUploads on it).
    PictureStore& store() { return *store_; }
    const PictureStore& store() const { return *store_; }
    // The store as a scene drawn by this canvas is made with it.
    std::shared_ptr<PictureStore> sharedStore() const { return store_; }

    // The shafts images traced so far, the index (0 or 1) of the newest, and
    // each image (null before it is first written).
    int tracings() const { return tracings_; }
    int latestShafts() const { return latest_; }
    const Texture* shaftsImage(int index) const { return shafts_[std::size_t(index)].get(); }
    // The images the canvas keeps between frames besides the two shafts
    // images and the smaller picture: the settled walls, the shafts'
    // cross-fade, the lamp's shafts (at most four).
    int keptImages() const {
        return int(bool(faded_)) + int(bool(lampShafts_)) + int(bool(settled_[0].image)) + int(bool(settled_[1].image));
    }
    // Test hook: lets go of both shafts images, as before the first trace,
    // and of every image kept between frames (the settled walls, the shafts'
    // cross-fade, the lamp's shafts). Nothing in the product calls it.
    void forgetImagesForTest();

    const Pipeline& basePipeline() const { return programs_->basePipeline(); }
    const Pipeline& dustPipeline() const { return programs_->dustPipeline(); }
    const Pipeline& raysPipeline() const { return programs_->raysPipeline(); }
    const Texture& blank() const { return *blank_; }  // 1 x 1 transparent black

    // The texture units of the picture pass, in binding order: stone, glass
    // 0 and 1, blaze 0 and 1, bloom 0 and 1, light 0 and 1, the current and
    // the previous shafts image, the haze.
    static constexpr int kPictureSlots = 12;
    // The first kDesignSlots units hold what the wall reads of the designs;
    // light 0 and 1 follow from kLightSlot.
    static constexpr int kDesignSlots = 7;
    static constexpr int kLightSlot = 7;

    // The programs it draws with (shared with other canvases of a registry).
    const CanvasPrograms& programs() const { return *programs_; }

    // Test hook: true draws every frame with the whole program, the
    // reference the variants are held to. Nothing in the product sets it.
    void useWholeProgram(bool whole) { wholeProgram_ = whole; }
    // Benchmark hook: switches added to every frame's variant, to weigh
    // what a term of the program costs by leaving it out.
    void leaveOutForTest(unsigned switches) { leftOut_ = switches; }
    // The variant of `picture` the last frame encoded asked for (with
    // kSettled when it read the settled wall).
    unsigned lastPictureVariant() const { return lastVariant_; }
    // The variant of `rays` the last trace ran (with kLampKept when it read
    // the lamp's kept shafts).
    unsigned lastRaysVariant() const { return lastRaysVariant_; }
    // The lamp's shafts drawn on their own so far (see drawLamp).
    int lampDrawings() const { return lampDrawings_; }
    // Settled walls drawn so far (each an image of the wall under one light
    // map, see draw).
    int settlings() const { return settlings_; }

    // The pipeline of a variant of `picture` or `rays` (CanvasPrograms); the
    // whole program's with useWholeProgram.
    const Pipeline& picturePipeline(unsigned variant);
    const Pipeline& raysPipeline(unsigned variant);

private:
    explicit Canvas(std::shared_ptr<Device> device) : device_(device), store_(std::make_shared<PictureStore>(device)) {}
    // The shafts pass into the image that is not the newest.
    void trace(const Uniforms& uniforms, std::array<int, 2> raySize, CommandBuffer& commandBuffer);
    // The main pass: the picture, then the dust.
    void draw(Texture& into, const Uniforms& uniforms, std::span<const MoteInstance> motes, float latestShare,
              CommandBuffer& commandBuffer);

    // What the lamp's shafts are drawn from: the uniforms they read, the
    // versions of the glass, the variant's slot switches and the size.
    struct LampKey {
        std::array<Float4, 8> uniforms{};
        std::array<std::uint64_t, 2> glass{};
        unsigned variant = 0;
        std::array<int, 2> size{};
        bool operator==(const LampKey&) const = default;
    };
    // Makes sure lampShafts_ holds the lamp's shafts for this trace: drawn
    // every trace while a passer-by casts a shadow, else once until what
    // they are drawn from changes. True, and the trace reads them
    // (kLampKept); false when they cannot be drawn.
    bool drawLamp(const Uniforms& u, unsigned variant, std::array<int, 2> raySize, const Texture* const (&glass)[2],
                  CommandBuffer& commandBuffer);

    // The cross-fade of the two shafts images into faded_, for the picture
    // to read in their place; false (it reads both) when they differ in size
    // or it cannot be drawn.
    bool fade(const Texture& current, const Texture& previous, const Uniforms& u, CommandBuffer& commandBuffer);

    // What the wall of a frame (`wall` in the program: all of the picture
    // but the moon's disc, the shafts and the tone) is drawn from, but for
    // the light maps' mix: the uniforms it reads, the versions of the
    // textures it reads, the variant's switches for it and the target's size.
    struct WallKey {
        Uniforms uniforms;
        std::array<std::uint64_t, kDesignSlots> textures{};  // stone, glass, blaze and bloom of both slots
        unsigned variant = 0;
        std::array<int, 2> size{};
        bool operator==(const WallKey&) const = default;
    };
    // The wall under one light map (of that version), drawn by `settle`.
    struct Settled {
        std::uint64_t light = 0;  // 0: none
        std::shared_ptr<Texture> image;
    };
    // When a frame's wall is drawn from what the last frame's was, makes
    // sure the settled wall under each light map it mixes is drawn (each
    // once until its key changes) and puts them in place of the light maps
    // in bound: true, and the frame draws the settled variant. False (the
    // frame draws the wall itself) on the first frame of a new key, or when
    // an image cannot be made.
    bool settle(const Texture& into, const Uniforms& u, unsigned variant, const Texture* (&bound)[kPictureSlots],
                CommandBuffer& commandBuffer);

    // Makes image a texture of that format and size unless it is one:
    // false when it cannot be made (image is then null).
    bool makeImage(std::shared_ptr<Texture>& image, PixelFormat format, int width, int height);
    // One full-screen triangle of pipeline into target, the textures at
    // units 0, 1, ... (blank where null): false when no pass can be had.
    bool fullScreenPass(Texture& target, const Pipeline& pipeline, const Uniforms& u,
                        std::span<const Texture* const> textures, CommandBuffer& commandBuffer);

    std::shared_ptr<Device> device_;
    std::shared_ptr<CanvasPrograms> programs_;  // never null
    std::shared_ptr<Texture> blank_;
    std::shared_ptr<Texture> reduced_;                // the picture below full resolution
    std::array<std::shared_ptr<Texture>, 2> shafts_;  // the two shafts images, written in turn
    std::shared_ptr<Texture> faded_;                  // their cross-fade of this frame
    std::shared_ptr<Texture> lampShafts_;             // the lamp's shafts, before the tone
    LampKey lampFor_;
    int lampDrawings_ = 0;
    unsigned lastRaysVariant_ = 0;
    int latest_ = 0;                       // index of the newest shafts image
    int tracings_ = 0;                     // shafts images traced so far
    std::shared_ptr<PictureStore> store_;  // never null
    bool wholeProgram_ = false;
    std::optional<WallKey> wall_;  // the last frame's
    std::array<Settled, 2> settled_;
    int unsettled_ = 0;  // frames in a row with a new key
    int settlings_ = 0;
    unsigned lastVariant_ = 0;
    unsigned leftOut_ = 0;
};

static_assert(Canvas::kPictureSlots == int(kPictureTextures.size()), "one texture unit per name of the program");

}  // namespace orielux
