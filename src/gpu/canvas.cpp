// SPDX-License-Identifier: MIT
#include "gpu/canvas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/half.h"

namespace orielux {

namespace {

std::vector<std::string> names(std::span<const char* const> list) { return {list.begin(), list.end()}; }

const Texture& orBlank(const Canvas::Slot& texture, const Canvas::Slot& blank) { return texture ? *texture : *blank; }

}  // namespace

std::shared_ptr<Canvas> Canvas::create(std::shared_ptr<Device> device, PixelFormat pixelFormat) {
    return create(std::move(device), pixelFormat, shaderSource());
}

std::shared_ptr<Canvas> Canvas::create(std::shared_ptr<Device> device, PixelFormat pixelFormat,
                                       std::string_view programSource) {
    if (!device) return nullptr;
    std::shared_ptr<Canvas> canvas(new Canvas());
    canvas->device_ = device;

    std::optional<ShaderLibrary> library = makeLibrary(*device, programSource);
    if (!library) return nullptr;
    canvas->source_ = programSource;

    PipelineDescriptor base;
    base.vertex = library->function("fullScreen");
    base.fragment = library->function("picture");
    base.colourFormat = pixelFormat;
    base.textureSlots = names(kPictureTextures);
    base.samplerAddress = SamplerAddress::clampToEdge;

    // Colour adds onto the picture; the drawable's alpha stays as written.
    PipelineDescriptor dust;
    dust.vertex = library->function("moteVertex");
    dust.fragment = library->function("moteFragment");
    dust.colourFormat = pixelFormat;
    dust.blend = BlendState{BlendFactor::one, BlendFactor::one, BlendFactor::zero, BlendFactor::one};
    dust.instanceVec4s = 3;

    PipelineDescriptor rays;
    rays.vertex = library->function("fullScreen");
    rays.fragment = library->function("rays");
    rays.colourFormat = PixelFormat::rgba16Float;
    rays.textureSlots = names(kRaysTextures);
    rays.samplerAddress = SamplerAddress::clampToZero;

    canvas->basePipeline_ = device->makePipeline(base);
    if (!canvas->basePipeline_) return nullptr;
    canvas->dustPipeline_ = device->makePipeline(dust);
    if (!canvas->dustPipeline_) return nullptr;
    canvas->raysPipeline_ = device->makePipeline(rays);
    if (!canvas->raysPipeline_) return nullptr;

    const std::uint8_t transparent[4] = {0, 0, 0, 0};
    canvas->blank_ = device->makeTexture(PixelFormat::rgba8Unorm, 1, 1, transparent, 4);
    if (!canvas->blank_) return nullptr;
    canvas->fullScreen_ = std::move(library->fullScreen);
    return canvas;
}

const Pipeline& Canvas::variantPipeline(std::map<unsigned, std::unique_ptr<Pipeline>>& made, unsigned variant,
                                        const char* entry, const Pipeline& whole) {
    if (variant == 0 || wholeProgram_) return whole;
    auto found = made.find(variant);
    if (found == made.end()) {
        // Compiled only when a frame first needs it: a software renderer
        // translates a program to machine code on its first draw, so the
        // variants never drawn cost little and the first frame waits for one.
        std::unique_ptr<Pipeline> pipeline;
        auto fragment =
            device_->makeFunction(ShaderStage::fragment, stageText(source_, ShaderStage::fragment, entry, variant));
        if (fragment) {
            PipelineDescriptor descriptor = whole.descriptor();
            descriptor.vertex = fullScreen_.get();
            descriptor.fragment = fragment.get();
            pipeline = device_->makePipeline(descriptor);
        }
        found = made.emplace(variant, std::move(pipeline)).first;
    }
    return found->second ? *found->second : whole;
}

const Pipeline& Canvas::picturePipeline(unsigned variant) {
    return variantPipeline(pictureVariants_, variant, "picture", *basePipeline_);
}

const Pipeline& Canvas::raysPipeline(unsigned variant) {
    return variantPipeline(raysVariants_, variant, "rays", *raysPipeline_);
}

void Canvas::encode(Texture& into, const Uniforms& uniforms, std::span<const MoteInstance> motes,
                    std::array<int, 2> raySize, bool trace, float latestShare, CommandBuffer& commandBuffer) {
    Uniforms u = uniforms;

    // Shafts: each trace writes the image that is not the latest.
    if (trace && u.beam.x > 0 && (textures_.rays[0] || textures_.rays[1]) && textures_.sky) {
        const int i = 1 - textures_.latest;
        Slot& target = textures_.rayTargets[std::size_t(i)];
        if (!target || target->width() != raySize[0] || target->height() != raySize[1]) {
            target = device_->makeTexture(PixelFormat::rgba16Float, raySize[0], raySize[1]);
        }
        if (target) {
            if (auto pass = commandBuffer.renderPass(*target)) {
                pass->setPipeline(raysPipeline(raysVariant(u)));
                pass->setUniforms(u);
                pass->setTexture(0, orBlank(textures_.rays[0], blank_));
                pass->setTexture(1, orBlank(textures_.rays[1], blank_));
                pass->setTexture(2, orBlank(textures_.sky, blank_));
                pass->drawTriangles(3);
                pass->end();
                textures_.latest = i;
                textures_.tracings += 1;
            }
        }
    }

    // The shafts images the picture sees.
    Slot current, previous;
    if (textures_.tracings >= 1) {
        current = textures_.rayTargets[std::size_t(textures_.latest)];
        if (textures_.tracings != 1 && latestShare < 1)
            previous = textures_.rayTargets[std::size_t(1 - textures_.latest)];
    }
    if (!current) u.beam = Float4{};
    u.beam.y = previous ? 1 - latestShare : 0;

    // The variant: the glass read unfiltered where all that is read has the
    // target's size; one light map where the mix is all one.
    auto sized = [&into](const Slot& texture) {
        return texture && texture->width() == into.width() && texture->height() == into.height();
    };
    unsigned variant = pictureVariant(u, false);
    const bool fetch = (~variant & (kNoSlot0 | kNoSlot1)) != 0 && ((variant & kNoSlot0) || sized(textures_.glass[0])) &&
                       ((variant & kNoSlot1) || sized(textures_.glass[1]));
    if (fetch) variant |= kFetch;
    variant |= leftOut_;
    lastVariant_ = variant;
    const Slot& light0 = (variant & kOneLight) && u.lightMix == 1 ? textures_.light[1] : textures_.light[0];

    auto pass = commandBuffer.renderPass(into);
    if (!pass) return;
    pass->setPipeline(picturePipeline(variant));
    pass->setUniforms(u);
    const Slot* slots[kPictureSlots] = {&textures_.stone,    &textures_.glass[0],
                                        &textures_.glass[1], &textures_.blaze[0],
                                        &textures_.blaze[1], &textures_.bloom[0],
                                        &textures_.bloom[1], &light0,
                                        &textures_.light[1], &current,
                                        &previous,           &textures_.haze};
    for (int slot = 0; slot < kPictureSlots; ++slot) pass->setTexture(slot, orBlank(*slots[slot], blank_));
    pass->drawTriangles(3);

    if (!motes.empty()) {
        if (auto buffer = device_->makeBuffer(std::as_bytes(motes))) {
            pass->setPipeline(*dustPipeline_);
            pass->setInstanceBuffer(*buffer);  // the uniform block set above serves both stages
            pass->drawTriangleStrip(4, int(motes.size()));
        }
    }
    pass->end();
}

void Canvas::encode(Texture& into, const FrameRecord& frame, CommandBuffer& commandBuffer,
                    const FrameQuality& quality) {
    if (quality.shaftsDivisor <= 1 && quality.resolution >= 1) {
        reduced_ = nullptr;
        encode(into, frame.uniforms, frame.motes, frame.shaftsSize, frame.trace, frame.latestShare, commandBuffer);
        return;
    }
    FrameRecord lower = frame;
    coarserShafts(lower, quality.shaftsDivisor);
    if (quality.resolution < 1) {
        const int w = std::max(1, int(std::lround(into.width() * quality.resolution)));
        const int h = std::max(1, int(std::lround(into.height() * quality.resolution)));
        if (!reduced_ || reduced_->width() != w || reduced_->height() != h || reduced_->format() != into.format())
            reduced_ = device_->makeTexture(into.format(), w, h);
        if (reduced_) {
            scaleFrame(lower, quality.resolution, w, h);
            encode(*reduced_, lower.uniforms, lower.motes, lower.shaftsSize, lower.trace, lower.latestShare,
                   commandBuffer);
            commandBuffer.blitScaled(*reduced_, into);
            return;
        }
    }
    encode(into, lower.uniforms, lower.motes, lower.shaftsSize, lower.trace, lower.latestShare, commandBuffer);
}

// >>textures

void Canvas::clearAll() {
    pending_.clear();
    spares_.clear();
    textures_.stone = nullptr;
    textures_.glass = {};
    textures_.blaze = {};
    textures_.bloom = {};
    textures_.light = {};
    textures_.rays = {};
    textures_.sky = nullptr;
}

bool Canvas::needsHaze() const { return !textures_.haze; }

void Canvas::installHaze(const RgbaImage& image) { textures_.haze = texture(image, *device_, PixelFormat::rgba8Unorm); }

bool Canvas::installDesign(int slot, const DesignImages& images) {
    if (!images.glass) return false;
    const auto upload = [](DesignImages::Image image, PixelFormat format) {
        Upload made;
        made.image = std::move(image);
        made.format = format;
        return made;
    };
    Upload glass = upload(images.glass, PixelFormat::rgba8Unorm);
    glass.texture = reuseOrMake(*images.glass, glass.format);
    glass.made = true;
    if (!glass.texture) return false;  // as if nothing was painted: the slot stays as it was

    PendingDesign design;
    design.slot = slot;
    design.uploads = {std::move(glass), upload(images.stone, PixelFormat::rgba8Unorm),
                      upload(images.blaze, PixelFormat::rgba8Unorm), upload(images.bloom, PixelFormat::rgba8Unorm),
                      upload(images.rays, PixelFormat::rgba8Unorm_srgb)};
    // A newer design for the slot replaces one still being filled; a stone
    // that came with the older one still goes up.
    for (auto older = pending_.begin(); older != pending_.end();) {
        if (older->slot != slot) {
            ++older;
            continue;
        }
        if (!design.uploads[kStoneUpload].image) design.uploads[kStoneUpload] = std::move(older->uploads[kStoneUpload]);
        older = pending_.erase(older);
    }
    pending_.push_back(std::move(design));
    if (!spreadBudget_) continueUploads();
    return true;
}

bool Canvas::installing(int slot) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [slot](const PendingDesign& design) { return design.slot == slot; });
}

void Canvas::spreadUploads(double budgetSeconds) { spreadBudget_ = budgetSeconds; }

void Canvas::continueUploads() { fillUploads(spreadBudget_); }

void Canvas::finishUploads() { fillUploads(std::nullopt); }

void Canvas::fillUploads(std::optional<double> budgetSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Spread, a call either fills strips for the budget (at least one) or
    // makes one texture's fresh storage: on a software renderer that alone
    // can take longer than a frame (the first touch of new memory).
    bool worked = false;
    const auto spent = [&] {
        return worked && budgetSeconds && std::chrono::duration<double>(Clock::now() - start).count() >= *budgetSeconds;
    };
    while (!pending_.empty()) {
        PendingDesign& design = pending_.front();
        for (Upload& upload : design.uploads) {
            if (!upload.image) continue;
            if (!upload.made) {
                upload.texture = spare(*upload.image, upload.format);
                if (!upload.texture) {
                    if (worked && budgetSeconds) return;
                    upload.texture = storage(*upload.image, *device_, upload.format);
                    worked = true;
                }
                upload.made = true;
                if (upload.texture && spent()) return;
            }
            if (!upload.texture) continue;  // refused: stands as absent
            const RgbaImage& image = *upload.image;
            // Strips of about 128 KiB, so that a budget is overrun by little.
            const int strip = budgetSeconds ? std::max(1, int((128u << 10) / image.stride())) : image.height;
            while (upload.rows < image.height) {
                if (spent()) return;
                const int rows = std::min(strip, image.height - upload.rows);
                const std::span<const std::uint8_t> bytes(image.bytes);
                upload.texture->replaceRows(bytes.subspan(image.stride() * std::size_t(upload.rows)), image.stride(),
                                            upload.rows, rows);
                upload.rows += rows;
                worked = true;
            }
        }
        // Every image is up: the slot takes the whole design at once.
        const auto i = std::size_t(design.slot);
        const auto& uploads = design.uploads;
        const auto take = [this](Slot& into, const Slot& texture) {
            if (into != texture) retire(std::move(into));
            into = texture;
        };
        if (uploads[kStoneUpload].texture) take(textures_.stone, uploads[kStoneUpload].texture);
        take(textures_.glass[i], uploads[kGlassUpload].texture);
        take(textures_.blaze[i], uploads[kBlazeUpload].texture);
        take(textures_.bloom[i], uploads[kBloomUpload].texture);
        take(textures_.rays[i], uploads[kRaysUpload].texture);
        pending_.pop_front();
    }
    if (!worked) keepSpares();
}

void Canvas::clearDesign(int slot) {
    std::erase_if(pending_, [slot](const PendingDesign& design) { return design.slot == slot; });
    const auto i = std::size_t(slot);
    retire(std::move(textures_.glass[i]));
    retire(std::move(textures_.blaze[i]));
    retire(std::move(textures_.bloom[i]));
    retire(std::move(textures_.rays[i]));
    textures_.glass[i] = nullptr;
    textures_.blaze[i] = nullptr;
    textures_.bloom[i] = nullptr;
    textures_.rays[i] = nullptr;
}

void Canvas::retire(Slot texture) {
    // Only a texture nothing else holds can be written over later.
    if (!spreadBudget_ || !texture || texture.use_count() != 1) return;
    spares_.push_back(std::move(texture));
    if (spares_.size() > kSpares) spares_.erase(spares_.begin());
}

Canvas::Slot Canvas::spare(const RgbaImage& image, PixelFormat format) {
    const auto fitting = std::find_if(spares_.begin(), spares_.end(), [&](const Slot& texture) {
        return texture->width() == image.width && texture->height() == image.height && texture->format() == format;
    });
    if (fitting == spares_.end()) return nullptr;
    Slot texture = std::move(*fitting);
    spares_.erase(fitting);
    return texture;
}

void Canvas::keepSpares() {
    if (!spreadBudget_) return;
    // While one slot shows a design and nothing changes, the next design
    // (which brings no stone) will want textures of the same sizes: have
    // them ready, one a call, so that no change waits for fresh storage;
    // let go of the rest.
    const bool shown[2] = {bool(textures_.glass[0]), bool(textures_.glass[1])};
    if (shown[0] == shown[1]) return;
    const std::size_t i = shown[0] ? 0 : 1;
    std::vector<Slot> unclaimed = std::move(spares_);
    spares_.clear();
    Slot missing;
    for (const Slot& wanted : {textures_.glass[i], textures_.blaze[i], textures_.bloom[i], textures_.rays[i]}) {
        if (!wanted) continue;
        const auto fitting = std::find_if(unclaimed.begin(), unclaimed.end(), [&](const Slot& texture) {
            return texture && texture->width() == wanted->width() && texture->height() == wanted->height() &&
                   texture->format() == wanted->format();
        });
        if (fitting != unclaimed.end()) spares_.push_back(std::move(*fitting));
        else if (!missing) missing = wanted;
    }
    if (missing) {
        if (Slot made = device_->makeTexture(missing->format(), missing->width(), missing->height()))
            spares_.push_back(std::move(made));
    }
}

Canvas::Slot Canvas::reuseOrMake(const RgbaImage& image, PixelFormat format) {
    if (!storable(image, format)) return nullptr;
    Slot texture = spare(image, format);
    return texture ? texture : storage(image, *device_, format);
}

void Canvas::newLightMap(std::span<const std::uint8_t> rgba, int columns, int rows, bool first) {
    Slot map = device_->makeTexture(PixelFormat::rgba8Unorm, columns, rows, rgba, std::size_t(columns) * 4);
    if (first) textures_.light = {map, map};
    else textures_.light = {textures_.light[1], map};
}

void Canvas::newSkyMap(std::span<const float> rgba, int columns, int rows) {
    std::vector<std::uint16_t> halves(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) halves[i] = toHalf(rgba[i]);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2);
    textures_.sky = device_->makeTexture(PixelFormat::rgba16Float, columns, rows, bytes, std::size_t(columns) * 8);
}

// >>uploads

bool Canvas::storable(const RgbaImage& image, PixelFormat format) {
    if (image.width <= 0 || image.height <= 0 || bytesPerPixel(format) != 4) return false;
    return image.bytes.size() >= image.stride() * std::size_t(image.height);
}

std::shared_ptr<Texture> Canvas::storage(const RgbaImage& image, Device& device, PixelFormat format) {
    if (!storable(image, format)) return nullptr;
    return device.makeTexture(format, image.width, image.height);
}

std::shared_ptr<Texture> Canvas::texture(const RgbaImage& image, Device& device, PixelFormat format) {
    if (!storable(image, format)) return nullptr;
    return device.makeTexture(format, image.width, image.height, image.bytes, image.stride());
}

}  // namespace orielux
