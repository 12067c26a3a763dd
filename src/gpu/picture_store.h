// SPDX-License-Identifier: MIT
#pragma once
// Every texture of a picture that the scene hands over (PictureTextures,
// base/frame.h): the two design slots (glass, blaze, bloom, rays), the
// stone wall, the older and newer coarse light maps, the sky map and the
// haze. A live picture's store fills an installed design over the following
// frames (spreadUploads) and keeps spare textures to fill again, so that
// storing a painting never holds a frame up. The decisions are the ledger's
// (gpu/picture_ledger.h: the slots, the designs filling, the spares, each
// texture in an explicit state); this is the thin part that makes, fills
// and lets go of the GL textures the ledger names, and measures the budget.
//
// What it does NOT do: it draws nothing (the canvas binds what it shows)
// and makes no texture but for what the scene hands over.
//
// Threads: main thread only; every call may touch GL.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/frame.h"
#include "base/image.h"
#include "gpu/device.h"
#include "gpu/picture_ledger.h"

namespace orielux {

// The picture's textures by what they hold.
enum class PictureImage { glass, stone, blaze, bloom, rays, light, sky, haze };

class PictureStore final : public PictureTextures, private TextureWork {
public:
    // device must not be null. Makes no texture.
    explicit PictureStore(std::shared_ptr<Device> device);
    ~PictureStore() override;
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // PictureTextures (see base/frame.h for the order of creations).
    void clearAll() override;
    bool needsHaze() const override;
    void installHaze(const RgbaImage& image) override;
    bool installDesign(int slot, const DesignImages& images) override;
    bool installing(int slot) const override;
    bool showing(int slot) const override;
    void clearDesign(int slot) override;
    void newLightMap(std::span<const std::uint8_t> rgba, int columns, int rows, bool first) override;
    void newSkyMap(std::span<const float> rgba, int columns, int rows) override;

    // Spreads the filling of installed designs over frames: installDesign
    // then makes only the glass texture's storage (its refusal is answered
    // at once) and continueUploads fills for about budgetSeconds a call, in
    // the order glass, stone, blaze, bloom, rays, design after design; a
    // slot takes its new textures all at once when the last is filled. A
    // newer design for a slot replaces one still being filled. Fresh
    // storage is made one texture a call, and while one slot shows a design
    // the store keeps spare textures of its sizes, filled again by the next
    // design, so that a change never waits for fresh storage. Without this
    // (stills, clips, tests) installDesign fills everything before it
    // returns. See gpu/picture_ledger.h for the rules.
    void spreadUploads(double budgetSeconds);
    // Fills installed designs for the budget (everything without one).
    void continueUploads();
    // Fills every installed design now, whatever the budget: for when no
    // picture is on show, so that no frame's length can be seen.
    void finishUploads();

    // The texture shown as image; index: the design slot (glass, blaze,
    // bloom, rays), 0 older or 1 newer (light), unused otherwise. Null when
    // absent. Valid until the next call that changes the store.
    const Texture* shown(PictureImage image, int index = 0) const;
    // The largest difference in levels between a byte of the older and one
    // of the newer light map (0 while one map is both): how far a mix of
    // what each lights may stray from what their mix lights.
    int lightStep() const { return lightStep_; }
    // What the ledger holds (its states and spares), read-only.
    const PictureLedger& ledger() const { return ledger_; }

    // Test hook: shows texture (null: nothing) as image at index in place of
    // what was shown there, to draw with chosen textures. A design image
    // placed so is lent (see gpu/picture_ledger.h): never filled again.
    // Nothing in the product calls it.
    void placeForTest(PictureImage image, int index, std::shared_ptr<Texture> texture);

    // Uploads an image (premultiplied sRGB-encoded R, G, B, A, top row first)
    // as a texture of format: rgba8Unorm for what `picture` samples,
    // rgba8Unorm_srgb for the glass `rays` samples. nullptr for an empty
    // image, a format of another texel size, or when the texture cannot be
    // made.
    static std::shared_ptr<Texture> texture(const RgbaImage& image, Device& device, PixelFormat format);

private:
    // TextureWork: the ledger's textures by id.
    bool make(TextureId id, const TextureShape& shape) override;
    void fill(TextureId id, const RgbaImage& image, int firstRow, int rows) override;
    void release(TextureId id) override;

    void fillFor(std::optional<double> budgetSeconds);
    static int largestStep(std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer);
    const Texture* byId(TextureId id) const;

    std::shared_ptr<Device> device_;
    PictureLedger ledger_;
    std::map<TextureId, std::shared_ptr<Texture>> textures_;  // every texture the ledger holds
    std::array<std::shared_ptr<Texture>, 2> light_;           // older and newer (often the same)
    std::vector<std::uint8_t> newerLight_;                    // the newer light map's bytes
    int lightStep_ = 0;                                       // see lightStep
    std::shared_ptr<Texture> sky_;                            // 162 x 102 rgba16Float
    std::shared_ptr<Texture> haze_;
    std::optional<double> budgetSeconds_;  // spread: a call's budget
};

}  // namespace orielux
