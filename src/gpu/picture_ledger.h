// SPDX-License-Identifier: MIT
#pragma once
// The bookkeeping of the picture store (gpu/picture_store.h), apart from
// GL: which texture each design slot and the wall show, the designs still
// being filled and how far, and the spare textures, every texture in an
// explicit state. It works on plain handles and sizes and calls out
// through TextureWork for what touches the GPU (make a texture, fill rows
// of it, let it go), so that each of its decisions can be tested without a
// device:
//   - which texture is free to fill again: a spare of the same shape, never
//     one the caller placed;
//   - what a slot shows while its next design fills: what it showed;
//   - when a slot swaps: when every image of its design is in, all at once;
//   - what goes up next within a call's budget: one strip of about 128 KiB
//     after another, or a single texture's fresh storage.
//
// What it does NOT do: it issues no GL call, reads no clock (a budget's time
// is the caller's) and holds no pixels but the shared images it is handed.
//
// Threads: main thread only, as the store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/frame.h"
#include "base/image.h"
#include "gpu/device.h"

namespace orielux {

// A texture of the store, by number; kNoTexture: none.
using TextureId = std::uint32_t;
inline constexpr TextureId kNoTexture = 0;

// What a texture is made as.
struct TextureShape {
    int width = 0, height = 0;  // texels
    PixelFormat format = PixelFormat::rgba8Unorm;
    bool operator==(const TextureShape&) const = default;
};

// The images of a design, in the order they are filled.
enum class DesignImage { glass, stone, blaze, bloom, rays };
inline constexpr int kDesignImages = 5;

// The texture format each image of a design goes into: rgba8Unorm, but the
// glass the shafts are traced through (rays) is rgba8Unorm_srgb.
PixelFormat formatOf(DesignImage image);

// Whether image can become a texture of format: a positive size, the
// format's texel size (4 bytes), bytes enough.
bool storable(const RgbaImage& image, PixelFormat format);

// The state of one texture of the ledger.
enum class TextureState {
    filling,  // the store's, taken by a design still being filled (or waiting its turn)
    shown,    // the store's, shown by a slot or as the wall
    spare,    // the store's, shown by nothing: free to be filled again for an image of its shape
    lent,     // shown, but the caller's (placed, see place): never filled, only let go
};

// The state of one design slot.
enum class StoredSlot {
    empty,     // shows nothing and nothing is filling for it
    filling,   // shows nothing; a design is filling for it
    showing,   // shows a design
    changing,  // shows a design while the next one fills; swaps when that is in
};

// What the ledger asks of the GPU side. Every call comes from inside a call
// of the ledger, on the main thread.
class TextureWork {
public:
    virtual ~TextureWork() = default;
    // Makes texture id of shape, contents undefined. False when it cannot
    // be made: the id is then never used again.
    virtual bool make(TextureId id, const TextureShape& shape) = 0;
    // Fills rows firstRow .. firstRow + rows - 1 of texture id from the same
    // rows of image (which has the texture's size).
    virtual void fill(TextureId id, const RgbaImage& image, int firstRow, int rows) = 0;
    // Nothing refers to texture id any more: let it go.
    virtual void release(TextureId id) = 0;
};

class PictureLedger {
public:
    // Spares kept at most; the oldest goes first.
    static constexpr std::size_t kSpares = 5;
    // A spread call fills in strips of this many bytes (at least a row).
    static constexpr std::size_t kStripBytes = std::size_t(128) << 10;

    // Spread: install leaves the filling to later calls of fill, textures a
    // slot lets go of become spares, and while one slot alone shows, spares
    // of its shapes are made. Off (the default): install fills everything
    // before it returns and what is let go is released.
    void spread(bool on) { spread_ = on; }
    bool spreading() const { return spread_; }

    // >>designs

    // Installs a design into slot (0 or 1). The glass is required: its
    // texture is taken from the spares or made at once, and when it cannot
    // be (no glass, not storable, refused), returns false and nothing has
    // changed. Otherwise the design waits its turn behind the designs
    // installed before it (a design still filling for the same slot is
    // dropped, though its stone goes on when the new design brings none;
    // but while the slot shows nothing, the first design filling for it
    // stays and fills first), and without spreading it is filled at once.
    bool install(int slot, const DesignImages& images, TextureWork& work);
    // Fills the designs waiting, oldest first; each slot swaps to its
    // design's textures when the last is filled. spent, when given, is the
    // call's budget: asked after some work whether the call's time is up,
    // and the images go up in strips of about kStripBytes, with fresh
    // storage for at most one texture a call and never after other work
    // (on a software renderer its first touch alone can outlast a frame).
    // Without spent everything is filled now. A call that does nothing else
    // makes one spare that the next design will want (see spread).
    void fill(TextureWork& work, const std::function<bool()>& spent = {});
    // Empties slot: drops what is filling for it and lets go of its glass,
    // blaze, bloom and rays.
    void clearDesign(int slot, TextureWork& work);
    // Releases every texture of the ledger, spares and what is filling
    // included.
    void clearAll(TextureWork& work);

    // Shows texture id (a new id from newId; kNoTexture: nothing) of shape
    // as image of slot (the stone: of the wall, whatever the slot), in
    // place of what was shown there, which is let go. The texture is lent:
    // never filled, and released when it is let go.
    void place(DesignImage image, int slot, TextureId id, const TextureShape& shape, TextureWork& work);
    // An id not used before, for place.
    TextureId newId() { return next_++; }

    // >>questions

    // The texture slot shows as image (the stone: the wall's); kNoTexture
    // when none.
    TextureId shown(DesignImage image, int slot) const;
    StoredSlot storedSlot(int slot) const;
    // Whether a design is filling for slot.
    bool installing(int slot) const;
    // The state of texture id; nullopt when the ledger does not hold it
    // (released, or never made).
    std::optional<TextureState> state(TextureId id) const;
    const TextureShape* shape(TextureId id) const;
    // The spares, oldest first.
    const std::vector<TextureId>& spares() const { return spares_; }

private:
    // One image of a design on its way into a texture.
    struct Upload {
        DesignImages::Image image;       // null: absent
        TextureId texture = kNoTexture;  // taken or made when its turn comes (the glass at once)
        bool asked = false;              // whether the texture was taken or made
        int rows = 0;                    // rows filled so far, from the top
    };
    struct Pending {
        int slot = 0;
        std::array<Upload, kDesignImages> uploads;  // by DesignImage
    };
    struct Entry {
        TextureShape shape;
        TextureState state = TextureState::filling;
    };

    TextureId make(const TextureShape& shape, TextureState state, TextureWork& work);
    TextureId takeSpare(const TextureShape& shape);
    void release(TextureId id, TextureWork& work);
    void releaseUploads(Pending& design, TextureWork& work);
    // A texture a slot no longer shows: a spare while spreading, else released.
    void letGo(TextureId id, TextureWork& work);
    void show(TextureId& shownAs, TextureId id, TextureWork& work);
    void swap(const Pending& design, TextureWork& work);
    void keepSpares(TextureWork& work);
    TextureId& shownRef(DesignImage image, int slot);

    std::map<TextureId, Entry> entries_;
    std::deque<Pending> pending_;                                  // oldest first
    std::vector<TextureId> spares_;                                // oldest first
    TextureId stone_ = kNoTexture;                                 // the wall, shared by the slots
    std::array<std::array<TextureId, kDesignImages>, 2> shown_{};  // by slot and DesignImage (stone unused)
    TextureId next_ = 1;
    bool spread_ = false;
};

}  // namespace orielux
