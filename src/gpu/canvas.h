// SPDX-License-Identifier: MIT
#pragma once
// Everything on the GPU side of a scene: the three pipelines of the shader
// program, the two ping-pong images of traced light shafts, a blank texture
// bound wherever one is missing, and every texture of the picture. The scene
// hands over CPU images, bytes and floats through PictureTextures (see
// base/frame.h) and the canvas makes the textures; once per frame the host
// hands the scene's FrameRecord to encode, which records the shafts pass (on
// frames that trace) and the main pass (picture, then additive dust).
//
// Main thread only: the canvas's fields, encode and texture all touch GL.

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame.h"
#include "base/frame_quality.h"
#include "base/image.h"
#include "gpu/device.h"
#include "gpu/shader.h"

namespace orielux {

// Every texture a canvas holds for its picture, as a plain record.
struct CanvasTextures {
    using Slot = std::shared_ptr<Texture>;  // empty: missing, bound as blank

    std::array<Slot, 2> rayTargets;  // the two shafts images, used in turn
    int latest = 0;                  // index of the newest shafts image
    int tracings = 0;                // shafts images traced so far
    Slot stone;
    std::array<Slot, 2> glass;
    std::array<Slot, 2> blaze;
    std::array<Slot, 2> bloom;
    std::array<Slot, 2> light;  // older and newer coarse light map
    Slot haze;
    std::array<Slot, 2> rays;  // glass as rgba8Unorm_srgb, for the shafts
    Slot sky;                  // 162 x 102 rgba16Float
};

class Canvas final : public PictureTextures {
public:
    using Slot = CanvasTextures::Slot;

    // The canvas for drawables of pixelFormat; nullptr when the program does
    // not compile, a pipeline cannot be made or the blank texture cannot be
    // made. The second form compiles the given program text instead (tests).
    static std::shared_ptr<Canvas> create(std::shared_ptr<Device> device, PixelFormat pixelFormat);
    static std::shared_ptr<Canvas> create(std::shared_ptr<Device> device, PixelFormat pixelFormat,
                                          std::string_view programSource);

    // Records this frame's passes into commandBuffer: into is the drawable
    // (or any texture of the canvas's pixel format); raySize the shafts
    // image's size in texels; trace asks for new shafts; latestShare (0..1)
    // is the newest shafts image's share in the cross-fade. Failed pieces
    // are dropped silently (no shafts target: no shafts; no main pass: no
    // frame; no mote buffer: no dust).
    void encode(Texture& into, const Uniforms& uniforms, std::span<const MoteInstance> motes,
                std::array<int, 2> raySize, bool trace, float latestShare, CommandBuffer& commandBuffer);
    // The same for a frame as the scene composed it, at a level of quality
    // (base/frame_quality.h): the shafts on its grid; below full resolution
    // the picture is composed into a smaller texture of the canvas's own and
    // stretched over into (at full resolution when that cannot be made).
    void encode(Texture& into, const FrameRecord& frame, CommandBuffer& commandBuffer,
                const FrameQuality& quality = {});

    // PictureTextures (see base/frame.h for the order of creations).
    void clearAll() override;
    bool needsHaze() const override;
    void installHaze(const RgbaImage& image) override;
    bool installDesign(int slot, const DesignImages& images) override;
    bool installing(int slot) const override;
    void clearDesign(int slot) override;
    void newLightMap(std::span<const std::uint8_t> rgba, int columns, int rows, bool first) override;
    void newSkyMap(std::span<const float> rgba, int columns, int rows) override;

    // Spreads the filling of installed designs over frames: installDesign
    // then makes only the glass texture's storage (its refusal is answered
    // at once) and continueUploads fills for about budgetSeconds a call, in
    // the order glass, stone, blaze, bloom, rays, design after design; a
    // slot takes its new textures all at once when the last is filled. A
    // newer design for a slot replaces one still being filled. Fresh
    // storage is made one texture a call (on a software renderer its first
    // touch alone can outlast a frame), and while one slot shows a design
    // the canvas keeps spare textures of its sizes, filled again by the next
    // design, so that a change never waits for fresh storage. Without this
    // (stills, clips, tests) installDesign fills everything before it
    // returns.
    void spreadUploads(double budgetSeconds);
    // Fills installed designs for the budget (everything without one).
    void continueUploads();
    // Fills every installed design now, whatever the budget: for when no
    // picture is on show, so that no frame's length can be seen.
    void finishUploads();

    // Uploads an image (premultiplied sRGB-encoded R, G, B, A, top row first)
    // as a texture of format: rgba8Unorm for what `picture` samples,
    // rgba8Unorm_srgb for the glass `rays` samples. nullptr for an empty
    // image, a format of another texel size, or when the texture cannot be
    // made.
    static std::shared_ptr<Texture> texture(const RgbaImage& image, Device& device, PixelFormat format);

    // What the canvas holds, read-only.
    const CanvasTextures& textures() const { return textures_; }
    // Test hook: the textures, writable, to draw with chosen ones. Nothing
    // in the product calls it.
    CanvasTextures& texturesForTest() { return textures_; }
    const Pipeline& basePipeline() const { return *basePipeline_; }  // fullScreen + picture, no blending
    const Pipeline& dustPipeline() const { return *dustPipeline_; }  // moteVertex + moteFragment, additive colour
    const Pipeline& raysPipeline() const { return *raysPipeline_; }  // fullScreen + rays into rgba16Float
    const Texture& blank() const { return *blank_; }                 // 1 x 1 transparent black

    // The texture units of the picture pass, in binding order: stone, glass
    // 0 and 1, blaze 0 and 1, bloom 0 and 1, light 0 and 1, the current and
    // the previous shafts image, the haze.
    static constexpr int kPictureSlots = 12;

    // A texture of image's size and format, not yet filled; nullptr as for
    // texture.
    static std::shared_ptr<Texture> storage(const RgbaImage& image, Device& device, PixelFormat format);
    // Whether the image can become a texture of format (a positive size, the
    // format's texel size, bytes enough).
    static bool storable(const RgbaImage& image, PixelFormat format);

    // Test hook: true draws every frame with the whole program, the
    // reference the variants are held to. Nothing in the product sets it.
    void useWholeProgram(bool whole) { wholeProgram_ = whole; }
    // Benchmark hook: switches added to every frame's variant, to weigh
    // what a term of the program costs by leaving it out.
    void leaveOutForTest(unsigned switches) { leftOut_ = switches; }
    // The variant of `picture` the last frame encoded asked for.
    unsigned lastPictureVariant() const { return lastVariant_; }

    // The pipeline of a variant of `picture` or `rays` (see gpu/shader.h),
    // made on first use; the whole program's when the variant is 0 or
    // cannot be made (its pixels are the same).
    const Pipeline& picturePipeline(unsigned variant);
    const Pipeline& raysPipeline(unsigned variant);

private:
    Canvas() = default;
    void fillUploads(std::optional<double> budgetSeconds);
    const Pipeline& variantPipeline(std::map<unsigned, std::unique_ptr<Pipeline>>& made, unsigned variant,
                                    const char* entry, const Pipeline& whole);

    // One image of an installed design on its way into a texture.
    struct Upload {
        DesignImages::Image image;  // null: absent
        PixelFormat format = PixelFormat::rgba8Unorm;
        Slot texture;       // made when its turn comes (the glass at once)
        bool made = false;  // whether the texture was asked for
        int rows = 0;       // rows filled so far, from the top
    };
    enum { kGlassUpload, kStoneUpload, kBlazeUpload, kBloomUpload, kRaysUpload, kUploads };
    struct PendingDesign {
        int slot = 0;
        std::array<Upload, kUploads> uploads;
    };

    std::shared_ptr<Device> device_;
    std::string source_;                                             // the program text the variants are compiled from
    std::unique_ptr<ShaderFunction> fullScreen_;                     // the vertex stage the variants link with
    std::map<unsigned, std::unique_ptr<Pipeline>> pictureVariants_;  // null: could not be made
    std::map<unsigned, std::unique_ptr<Pipeline>> raysVariants_;
    std::unique_ptr<Pipeline> basePipeline_;
    std::unique_ptr<Pipeline> dustPipeline_;
    std::unique_ptr<Pipeline> raysPipeline_;
    Slot blank_;
    Slot reduced_;  // the picture below full resolution
    CanvasTextures textures_;
    // A live canvas keeps the textures a slot lets go of (and makes those
    // the next design will want) and fills them again for a later design of
    // the same size: on a software renderer making a texture's storage
    // costs far more than filling it.
    void retire(Slot texture);
    Slot spare(const RgbaImage& image, PixelFormat format);  // taken from the spares, or null
    Slot reuseOrMake(const RgbaImage& image, PixelFormat format);
    void keepSpares();
    static constexpr std::size_t kSpares = 5;

    std::deque<PendingDesign> pending_;  // oldest first
    std::vector<Slot> spares_;           // oldest first
    std::optional<double> spreadBudget_;
    bool wholeProgram_ = false;
    unsigned lastVariant_ = 0;
    unsigned leftOut_ = 0;
};

static_assert(Canvas::kPictureSlots == int(kPictureTextures.size()), "one texture unit per name of the program");

}  // namespace orielux
