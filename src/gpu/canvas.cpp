// SPDX-License-Identifier: MIT
#include "gpu/canvas.h"

#include <vector>

namespace orielux {

namespace {

std::vector<std::string> names(std::span<const char* const> list) { return {list.begin(), list.end()}; }

const Texture& orBlank(const Texture* texture, const Texture& blank) { return texture ? *texture : blank; }

}  // namespace

// >>programs

std::shared_ptr<CanvasPrograms> CanvasPrograms::create(std::shared_ptr<Device> device, PixelFormat pixelFormat) {
    return create(std::move(device), pixelFormat, shaderSource());
}

std::shared_ptr<CanvasPrograms> CanvasPrograms::create(std::shared_ptr<Device> device, PixelFormat pixelFormat,
                                                       std::string_view programSource) {
    if (!device) return nullptr;
    std::shared_ptr<CanvasPrograms> programs(new CanvasPrograms(device));
    programs->pixelFormat_ = pixelFormat;

    std::optional<ShaderLibrary> library = makeLibrary(*device, programSource);
    if (!library) return nullptr;
    programs->source_ = programSource;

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

    programs->basePipeline_ = device->makePipeline(base);
    if (!programs->basePipeline_) return nullptr;
    programs->dustPipeline_ = device->makePipeline(dust);
    if (!programs->dustPipeline_) return nullptr;
    programs->raysPipeline_ = device->makePipeline(rays);
    if (!programs->raysPipeline_) return nullptr;
    programs->fullScreen_ = std::move(library->fullScreen);
    return programs;
}

const Pipeline& CanvasPrograms::variantPipeline(std::map<unsigned, std::unique_ptr<Pipeline>>& made, unsigned variant,
                                                const char* entry, const Pipeline& whole) {
    if (variant == 0) return whole;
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

const Pipeline& CanvasPrograms::picturePipeline(unsigned variant) {
    return variantPipeline(pictureVariants_, variant, "picture", *basePipeline_);
}

const Pipeline& CanvasPrograms::raysPipeline(unsigned variant) {
    return variantPipeline(raysVariants_, variant, "rays", *raysPipeline_);
}

// >>canvas

std::shared_ptr<Canvas> Canvas::create(std::shared_ptr<Device> device, PixelFormat pixelFormat) {
    return create(std::move(device), pixelFormat, shaderSource());
}

std::shared_ptr<Canvas> Canvas::create(std::shared_ptr<Device> device, PixelFormat pixelFormat,
                                       std::string_view programSource) {
    return create(device, CanvasPrograms::create(device, pixelFormat, programSource));
}

std::shared_ptr<Canvas> Canvas::create(std::shared_ptr<Device> device, std::shared_ptr<CanvasPrograms> programs) {
    if (!device || !programs) return nullptr;
    std::shared_ptr<Canvas> canvas(new Canvas(device));
    canvas->programs_ = std::move(programs);
    const std::uint8_t transparent[4] = {0, 0, 0, 0};
    canvas->blank_ = device->makeTexture(PixelFormat::rgba8Unorm, 1, 1, transparent, 4);
    if (!canvas->blank_) return nullptr;
    return canvas;
}

const Pipeline& Canvas::picturePipeline(unsigned variant) {
    return programs_->picturePipeline(wholeProgram_ ? 0 : variant);
}

const Pipeline& Canvas::raysPipeline(unsigned variant) { return programs_->raysPipeline(wholeProgram_ ? 0 : variant); }

void Canvas::encode(Texture& into, const Uniforms& uniforms, std::span<const MoteInstance> motes,
                    std::array<int, 2> raySize, bool trace, float latestShare, CommandBuffer& commandBuffer) {
    if (trace) this->trace(uniforms, raySize, commandBuffer);
    draw(into, uniforms, motes, latestShare, commandBuffer);
}

void Canvas::encode(Texture& into, const FrameRecord& frame, CommandBuffer& commandBuffer) {
    if (!frame.reduced) {
        reduced_ = nullptr;
        encode(into, frame.uniforms, frame.motes, frame.shaftsSize, frame.trace, frame.latestShare, commandBuffer);
        return;
    }
    // The scene composed the frame in the smaller texture's pixels.
    const auto [w, h] = *frame.reduced;
    if (!reduced_ || reduced_->width() != w || reduced_->height() != h || reduced_->format() != into.format())
        reduced_ = device_->makeTexture(into.format(), w, h);
    if (!reduced_) {
        if (frame.trace) trace(frame.uniforms, frame.shaftsSize, commandBuffer);
        return;
    }
    encode(*reduced_, frame.uniforms, frame.motes, frame.shaftsSize, frame.trace, frame.latestShare, commandBuffer);
    commandBuffer.blitScaled(*reduced_, into);
}

void Canvas::trace(const Uniforms& u, std::array<int, 2> raySize, CommandBuffer& commandBuffer) {
    // Each trace writes the image that is not the latest.
    const Texture* glass[2] = {store_->shown(PictureImage::rays, 0), store_->shown(PictureImage::rays, 1)};
    const Texture* sky = store_->shown(PictureImage::sky);
    if (!(u.beam.x > 0) || !(glass[0] || glass[1]) || !sky) return;
    const int i = 1 - latest_;
    std::shared_ptr<Texture>& target = shafts_[std::size_t(i)];
    if (!target || target->width() != raySize[0] || target->height() != raySize[1])
        target = device_->makeTexture(PixelFormat::rgba16Float, raySize[0], raySize[1]);
    if (!target) return;
    auto pass = commandBuffer.renderPass(*target);
    if (!pass) return;
    pass->setPipeline(raysPipeline(raysVariant(u)));
    pass->setUniforms(u);
    pass->setTexture(0, orBlank(glass[0], *blank_));
    pass->setTexture(1, orBlank(glass[1], *blank_));
    pass->setTexture(2, *sky);
    pass->drawTriangles(3);
    pass->end();
    latest_ = i;
    tracings_ += 1;
}

void Canvas::draw(Texture& into, const Uniforms& uniforms, std::span<const MoteInstance> motes, float latestShare,
                  CommandBuffer& commandBuffer) {
    // Behind the closed curtain every pixel is opaque black and there is
    // no dust: no program is run (nor, on a software renderer, translated
    // while the first design is painted).
    if (uniforms.curtain >= 1 && motes.empty()) {
        if (auto pass = commandBuffer.renderPass(into)) pass->clear(0, 0, 0, 1);
        return;
    }
    Uniforms u = uniforms;

    // The shafts images the picture sees.
    const Texture* current = nullptr;
    const Texture* previous = nullptr;
    if (tracings_ >= 1) {
        current = shafts_[std::size_t(latest_)].get();
        if (tracings_ != 1 && latestShare < 1) previous = shafts_[std::size_t(1 - latest_)].get();
    }
    if (!current) u.beam = Float4{};
    u.beam.y = previous ? 1 - latestShare : 0;

    const PictureStore& store = *store_;
    const auto shown = [&store](PictureImage image, int index) { return store.shown(image, index); };
    const Texture* glass[2] = {shown(PictureImage::glass, 0), shown(PictureImage::glass, 1)};

    // The variant: the glass read unfiltered where all that is read has the
    // target's size; one light map where the mix is all one.
    auto sized = [&into](const Texture* texture) {
        return texture && texture->width() == into.width() && texture->height() == into.height();
    };
    unsigned variant = pictureVariant(u, false);
    const bool fetch = (~variant & (kNoSlot0 | kNoSlot1)) != 0 && ((variant & kNoSlot0) || sized(glass[0])) &&
                       ((variant & kNoSlot1) || sized(glass[1]));
    if (fetch) variant |= kFetch;
    variant |= leftOut_;
    lastVariant_ = variant;
    const Texture* light1 = shown(PictureImage::light, 1);
    const Texture* light0 = (variant & kOneLight) && u.lightMix == 1 ? light1 : shown(PictureImage::light, 0);

    auto pass = commandBuffer.renderPass(into);
    if (!pass) return;
    pass->setPipeline(picturePipeline(variant));
    pass->setUniforms(u);
    const Texture* const bound[kPictureSlots] = {shown(PictureImage::stone, 0),
                                                 glass[0],
                                                 glass[1],
                                                 shown(PictureImage::blaze, 0),
                                                 shown(PictureImage::blaze, 1),
                                                 shown(PictureImage::bloom, 0),
                                                 shown(PictureImage::bloom, 1),
                                                 light0,
                                                 light1,
                                                 current,
                                                 previous,
                                                 shown(PictureImage::haze, 0)};
    for (int slot = 0; slot < kPictureSlots; ++slot) pass->setTexture(slot, orBlank(bound[slot], *blank_));
    pass->drawTriangles(3);

    if (!motes.empty()) {
        if (auto buffer = device_->makeBuffer(std::as_bytes(motes))) {
            pass->setPipeline(programs_->dustPipeline());
            pass->setInstanceBuffer(*buffer);  // the uniform block set above serves both stages
            pass->drawTriangleStrip(4, int(motes.size()));
        }
    }
    pass->end();
}

void Canvas::forgetShaftsForTest() {
    shafts_ = {};
    latest_ = 0;
    tracings_ = 0;
}

}  // namespace orielux
