// SPDX-License-Identifier: MIT
#include "gpu/picture_ledger.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace orielux {

PixelFormat formatOf(DesignImage image) {
    switch (image) {
    case DesignImage::glass:
    case DesignImage::stone:
    case DesignImage::blaze:
    case DesignImage::bloom: return PixelFormat::rgba8Unorm;
    case DesignImage::rays: return PixelFormat::rgba8Unorm_srgb;
    }
    return PixelFormat::rgba8Unorm;
}

bool storable(const RgbaImage& image, PixelFormat format) {
    if (image.width <= 0 || image.height <= 0 || bytesPerPixel(format) != 4) return false;
    return image.bytes.size() >= image.stride() * std::size_t(image.height);
}

namespace {

TextureShape shapeOf(const RgbaImage& image, DesignImage kind) { return {image.width, image.height, formatOf(kind)}; }

constexpr DesignImage kOrder[kDesignImages] = {DesignImage::glass, DesignImage::stone, DesignImage::blaze,
                                               DesignImage::bloom, DesignImage::rays};

}  // namespace

// >>designs

bool PictureLedger::install(int slot, const DesignImages& images, TextureWork& work) {
    assert(slot == 0 || slot == 1);
    if (!images.glass || !storable(*images.glass, formatOf(DesignImage::glass))) return false;
    const TextureShape glassShape = shapeOf(*images.glass, DesignImage::glass);
    TextureId glass = takeSpare(glassShape);
    if (!glass) glass = make(glassShape, TextureState::filling, work);
    if (!glass) return false;  // as if nothing was painted: the slot stays as it was

    Pending design;
    design.slot = slot;
    const DesignImages::Image given[kDesignImages] = {images.glass, images.stone, images.blaze, images.bloom,
                                                      images.rays};
    for (int i = 0; i < kDesignImages; ++i) design.uploads[std::size_t(i)].image = given[i];
    Upload& first = design.uploads[std::size_t(DesignImage::glass)];
    first.texture = glass;
    first.asked = true;

    // A newer design for the slot replaces one still being filled; a stone
    // that came with the older one still goes up. But a slot that shows
    // nothing yet keeps the first design filling for it (a quick picture,
    // as a rule), so that it shows something as soon as it can; the newer
    // one then fills behind it.
    const bool showsNothing = !shownRef(DesignImage::glass, slot);
    bool firstOfSlot = true;
    for (auto older = pending_.begin(); older != pending_.end();) {
        if (older->slot != slot) {
            ++older;
            continue;
        }
        if (std::exchange(firstOfSlot, false) && showsNothing) {
            ++older;
            continue;
        }
        Upload& stone = design.uploads[std::size_t(DesignImage::stone)];
        Upload& olderStone = older->uploads[std::size_t(DesignImage::stone)];
        if (!stone.image) std::swap(stone, olderStone);
        releaseUploads(*older, work);
        older = pending_.erase(older);
    }
    pending_.push_back(std::move(design));
    if (!spread_) fill(work);
    return true;
}

void PictureLedger::fill(TextureWork& work, const std::function<bool()>& spent) {
    const bool budgeted = bool(spent);
    bool worked = false;
    const auto over = [&] { return worked && budgeted && spent(); };
    while (!pending_.empty()) {
        Pending& design = pending_.front();
        for (DesignImage kind : kOrder) {
            Upload& upload = design.uploads[std::size_t(kind)];
            if (!upload.image) continue;
            if (!upload.asked) {
                const TextureShape shape = shapeOf(*upload.image, kind);
                upload.texture = takeSpare(shape);
                if (!upload.texture) {
                    if (worked && budgeted) return;  // fresh storage only as a call's first work
                    if (storable(*upload.image, shape.format))
                        upload.texture = make(shape, TextureState::filling, work);
                    worked = true;
                }
                upload.asked = true;
                if (upload.texture && over()) return;
            }
            if (!upload.texture) continue;  // refused: stands as absent
            const RgbaImage& image = *upload.image;
            // Strips, so that a budget is overrun by little.
            const int strip = budgeted ? std::max(1, int(kStripBytes / image.stride())) : image.height;
            while (upload.rows < image.height) {
                if (over()) return;
                const int rows = std::min(strip, image.height - upload.rows);
                work.fill(upload.texture, image, upload.rows, rows);
                upload.rows += rows;
                worked = true;
            }
        }
        // Every image is in: the slot takes the whole design at once.
        const Pending done = std::move(design);
        pending_.pop_front();
        swap(done, work);
    }
    if (!worked) keepSpares(work);
}

void PictureLedger::clearDesign(int slot, TextureWork& work) {
    for (auto design = pending_.begin(); design != pending_.end();) {
        if (design->slot != slot) {
            ++design;
            continue;
        }
        releaseUploads(*design, work);
        design = pending_.erase(design);
    }
    for (DesignImage kind : {DesignImage::glass, DesignImage::blaze, DesignImage::bloom, DesignImage::rays}) {
        TextureId& shown = shownRef(kind, slot);
        letGo(std::exchange(shown, kNoTexture), work);
    }
}

void PictureLedger::clearAll(TextureWork& work) {
    for (Pending& design : pending_) releaseUploads(design, work);
    pending_.clear();
    for (TextureId id : std::exchange(spares_, {})) release(id, work);
    release(std::exchange(stone_, kNoTexture), work);
    for (auto& slot : shown_)
        for (TextureId& id : slot) release(std::exchange(id, kNoTexture), work);
}

void PictureLedger::place(DesignImage image, int slot, TextureId id, const TextureShape& shape, TextureWork& work) {
    if (id) entries_[id] = Entry{shape, TextureState::lent};
    TextureId& shown = shownRef(image, slot);
    if (shown != id) letGo(std::exchange(shown, id), work);
}

// >>textures

TextureId PictureLedger::make(const TextureShape& shape, TextureState state, TextureWork& work) {
    const TextureId id = newId();
    if (!work.make(id, shape)) return kNoTexture;
    entries_[id] = Entry{shape, state};
    return id;
}

TextureId PictureLedger::takeSpare(const TextureShape& shape) {
    const auto fitting =
        std::find_if(spares_.begin(), spares_.end(), [&](TextureId id) { return entries_.at(id).shape == shape; });
    if (fitting == spares_.end()) return kNoTexture;
    const TextureId id = *fitting;
    spares_.erase(fitting);
    entries_.at(id).state = TextureState::filling;
    return id;
}

void PictureLedger::release(TextureId id, TextureWork& work) {
    if (!id) return;
    entries_.erase(id);
    work.release(id);
}

void PictureLedger::releaseUploads(Pending& design, TextureWork& work) {
    for (Upload& upload : design.uploads) release(std::exchange(upload.texture, kNoTexture), work);
}

void PictureLedger::letGo(TextureId id, TextureWork& work) {
    if (!id) return;
    Entry& entry = entries_.at(id);
    // What the caller lent may still be the caller's: it is never filled.
    if (!spread_ || entry.state == TextureState::lent) {
        release(id, work);
        return;
    }
    entry.state = TextureState::spare;
    spares_.push_back(id);
    if (spares_.size() > kSpares) {
        const TextureId oldest = spares_.front();
        spares_.erase(spares_.begin());
        release(oldest, work);
    }
}

void PictureLedger::show(TextureId& shownAs, TextureId id, TextureWork& work) {
    if (shownAs != id) letGo(std::exchange(shownAs, id), work);
    if (id) entries_.at(id).state = TextureState::shown;
}

void PictureLedger::swap(const Pending& design, TextureWork& work) {
    const auto& uploads = design.uploads;
    // A stone that was not given or could not be made keeps the wall as it was.
    if (const TextureId stone = uploads[std::size_t(DesignImage::stone)].texture) show(stone_, stone, work);
    for (DesignImage kind : {DesignImage::glass, DesignImage::blaze, DesignImage::bloom, DesignImage::rays})
        show(shownRef(kind, design.slot), uploads[std::size_t(kind)].texture, work);
}

void PictureLedger::keepSpares(TextureWork& work) {
    if (!spread_) return;
    // While one slot shows a design and nothing changes, the next design
    // (which brings no stone) will want textures of the same shapes: have
    // them ready, one a call, so that no change waits for fresh storage;
    // let go of the rest.
    const bool shows[2] = {shown(DesignImage::glass, 0) != kNoTexture, shown(DesignImage::glass, 1) != kNoTexture};
    if (shows[0] == shows[1]) return;
    const int slot = shows[0] ? 0 : 1;
    std::vector<TextureId> unclaimed = std::exchange(spares_, {});
    std::optional<TextureShape> missing;
    for (DesignImage kind : {DesignImage::glass, DesignImage::blaze, DesignImage::bloom, DesignImage::rays}) {
        const TextureId wanted = shown(kind, slot);
        if (!wanted) continue;
        const TextureShape& shape = entries_.at(wanted).shape;
        const auto fitting = std::find_if(unclaimed.begin(), unclaimed.end(), [&](TextureId id) {
            return id != kNoTexture && entries_.at(id).shape == shape;
        });
        if (fitting != unclaimed.end()) spares_.push_back(std::exchange(*fitting, kNoTexture));
        else if (!missing) missing = shape;
    }
    if (missing) {
        if (const TextureId made = make(*missing, TextureState::spare, work)) spares_.push_back(made);
    }
    for (TextureId id : unclaimed) release(id, work);
}

// >>questions

TextureId& PictureLedger::shownRef(DesignImage image, int slot) {
    assert(slot == 0 || slot == 1);
    if (image == DesignImage::stone) return stone_;
    return shown_[std::size_t(slot)][std::size_t(image)];
}

TextureId PictureLedger::shown(DesignImage image, int slot) const {
    assert(slot == 0 || slot == 1);
    if (image == DesignImage::stone) return stone_;
    return shown_[std::size_t(slot)][std::size_t(image)];
}

bool PictureLedger::installing(int slot) const {
    return std::any_of(pending_.begin(), pending_.end(), [slot](const Pending& design) { return design.slot == slot; });
}

StoredSlot PictureLedger::storedSlot(int slot) const {
    const bool shows = shown(DesignImage::glass, slot) != kNoTexture;
    if (installing(slot)) return shows ? StoredSlot::changing : StoredSlot::filling;
    return shows ? StoredSlot::showing : StoredSlot::empty;
}

std::optional<TextureState> PictureLedger::state(TextureId id) const {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    return found->second.state;
}

const TextureShape* PictureLedger::shape(TextureId id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second.shape;
}

}  // namespace orielux
