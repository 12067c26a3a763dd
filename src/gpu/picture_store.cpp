// SPDX-License-Identifier: MIT
#include "gpu/picture_store.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "gpu/half.h"

namespace orielux {

namespace {

DesignImage designImage(PictureImage image) {
    switch (image) {
    case PictureImage::glass: return DesignImage::glass;
    case PictureImage::stone: return DesignImage::stone;
    case PictureImage::blaze: return DesignImage::blaze;
    case PictureImage::bloom: return DesignImage::bloom;
    case PictureImage::rays: return DesignImage::rays;
    case PictureImage::light:
    case PictureImage::sky:
    case PictureImage::haze: break;
    }
    assert(false && "not an image of a design");
    return DesignImage::glass;
}

}  // namespace

PictureStore::PictureStore(std::shared_ptr<Device> device) : device_(std::move(device)) { assert(device_); }

PictureStore::~PictureStore() = default;

// >>PictureTextures

void PictureStore::clearAll() {
    ledger_.clearAll(*this);
    light_ = {};
    newerLight_.clear();
    lightStep_ = 0;
    sky_ = nullptr;
}

bool PictureStore::needsHaze() const { return !haze_; }

void PictureStore::installHaze(const RgbaImage& image) { haze_ = texture(image, *device_, PixelFormat::rgba8Unorm); }

bool PictureStore::installDesign(int slot, const DesignImages& images) { return ledger_.install(slot, images, *this); }

bool PictureStore::installing(int slot) const { return ledger_.installing(slot); }

bool PictureStore::showing(int slot) const { return ledger_.shown(DesignImage::glass, slot) != kNoTexture; }

void PictureStore::clearDesign(int slot) { ledger_.clearDesign(slot, *this); }

void PictureStore::newLightMap(std::span<const std::uint8_t> rgba, int columns, int rows, bool first) {
    auto map = device_->makeTexture(PixelFormat::rgba8Unorm, columns, rows, rgba, std::size_t(columns) * 4);
    if (first) light_ = {map, map};
    else light_ = {light_[1], map};
    lightStep_ = first ? 0 : largestStep(newerLight_, rgba);
    newerLight_.assign(rgba.begin(), rgba.end());
}

int PictureStore::largestStep(std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer) {
    if (older.size() != newer.size()) return 255;
    int largest = 0;
    for (std::size_t i = 0; i < newer.size(); ++i) largest = std::max(largest, std::abs(int(newer[i]) - int(older[i])));
    return largest;
}

void PictureStore::newSkyMap(std::span<const float> rgba, int columns, int rows) {
    std::vector<std::uint16_t> halves(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) halves[i] = toHalf(rgba[i]);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2);
    sky_ = device_->makeTexture(PixelFormat::rgba16Float, columns, rows, bytes, std::size_t(columns) * 8);
}

// >>uploads

void PictureStore::spreadUploads(double budgetSeconds) {
    budgetSeconds_ = budgetSeconds;
    ledger_.spread(true);
}

void PictureStore::continueUploads() { fillFor(budgetSeconds_); }

void PictureStore::finishUploads() { fillFor(std::nullopt); }

void PictureStore::fillFor(std::optional<double> budgetSeconds) {
    if (!budgetSeconds) {
        ledger_.fill(*this);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double budget = *budgetSeconds;
    ledger_.fill(*this, [&] { return std::chrono::duration<double>(Clock::now() - start).count() >= budget; });
}

bool PictureStore::make(TextureId id, const TextureShape& shape) {
    auto made = device_->makeTexture(shape.format, shape.width, shape.height);
    if (!made) return false;
    textures_[id] = std::move(made);
    return true;
}

void PictureStore::fill(TextureId id, const RgbaImage& image, int firstRow, int rows) {
    const std::span<const std::uint8_t> bytes(image.bytes);
    textures_.at(id)->replaceRows(bytes.subspan(image.stride() * std::size_t(firstRow)), image.stride(), firstRow,
                                  rows);
}

void PictureStore::release(TextureId id) { textures_.erase(id); }

// >>what is shown

const Texture* PictureStore::byId(TextureId id) const {
    const auto found = textures_.find(id);
    return found == textures_.end() ? nullptr : found->second.get();
}

const Texture* PictureStore::shown(PictureImage image, int index) const {
    switch (image) {
    case PictureImage::light: return light_[std::size_t(index)].get();
    case PictureImage::sky: return sky_.get();
    case PictureImage::haze: return haze_.get();
    case PictureImage::glass:
    case PictureImage::stone:
    case PictureImage::blaze:
    case PictureImage::bloom:
    case PictureImage::rays: break;
    }
    return byId(ledger_.shown(designImage(image), index));
}

void PictureStore::placeForTest(PictureImage image, int index, std::shared_ptr<Texture> texture) {
    switch (image) {
    case PictureImage::light:
        light_[std::size_t(index)] = std::move(texture);
        newerLight_ = light_[1] ? light_[1]->readBytes() : std::vector<std::uint8_t>{};
        lightStep_ = light_[0] && light_[1] ? largestStep(light_[0]->readBytes(), newerLight_) : 0;
        return;
    case PictureImage::sky: sky_ = std::move(texture); return;
    case PictureImage::haze: haze_ = std::move(texture); return;
    case PictureImage::glass:
    case PictureImage::stone:
    case PictureImage::blaze:
    case PictureImage::bloom:
    case PictureImage::rays: break;
    }
    TextureId id = kNoTexture;
    TextureShape shape;
    if (texture) {
        id = ledger_.newId();
        shape = {texture->width(), texture->height(), texture->format()};
        textures_[id] = std::move(texture);
    }
    ledger_.place(designImage(image), index, id, shape, *this);
}

std::shared_ptr<Texture> PictureStore::texture(const RgbaImage& image, Device& device, PixelFormat format) {
    if (!storable(image, format)) return nullptr;
    return device.makeTexture(format, image.width, image.height, image.bytes, image.stride());
}

}  // namespace orielux
