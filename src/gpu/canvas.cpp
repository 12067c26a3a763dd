// SPDX-License-Identifier: MIT
#include "gpu/canvas.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace orielux {

namespace {

std::vector<std::string> names(std::span<const char* const> list) { return {list.begin(), list.end()}; }

const Texture& orBlank(const Texture* texture, const Texture& blank) { return texture ? *texture : blank; }

// Whether image is a texture of that format and size.
bool holds(const std::shared_ptr<Texture>& image, PixelFormat format, int width, int height) {
    return image && image->format() == format && image->width() == width && image->height() == height;
}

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

    PipelineDescriptor settle = base;
    settle.fragment = library->function("settle");
    settle.colourFormat = PixelFormat::rgba16Float;

    PipelineDescriptor fade;
    fade.vertex = library->function("fullScreen");
    fade.fragment = library->function("fade");
    fade.colourFormat = PixelFormat::rgba16Float;
    fade.textureSlots = names(kFadeTextures);

    PipelineDescriptor rays;
    rays.vertex = library->function("fullScreen");
    rays.fragment = library->function("rays");
    rays.colourFormat = PixelFormat::rgba16Float;
    rays.textureSlots = names(kRaysTextures);
    rays.samplerAddress = SamplerAddress::clampToZero;

    PipelineDescriptor lampRays = rays;
    lampRays.fragment = library->function("lampRays");

    programs->basePipeline_ = device->makePipeline(base);
    if (!programs->basePipeline_) return nullptr;
    programs->dustPipeline_ = device->makePipeline(dust);
    if (!programs->dustPipeline_) return nullptr;
    programs->raysPipeline_ = device->makePipeline(rays);
    if (!programs->raysPipeline_) return nullptr;
    // Without these every frame draws its wall and cross-fades its shafts itself.
    programs->settlePipeline_ = device->makePipeline(settle);
    programs->fadePipeline_ = device->makePipeline(fade);
    programs->lampRaysPipeline_ = device->makePipeline(lampRays);
    programs->fullScreen_ = std::move(library->fullScreen);
    return programs;
}

const Pipeline& CanvasPrograms::variantPipeline(std::map<unsigned, std::unique_ptr<Pipeline>>& made, unsigned variant,
                                                const char* entry, const Pipeline& whole, unsigned always) {
    if (variant == 0) return whole;
    auto found = made.find(variant);
    if (found == made.end()) {
        // Compiled only when a frame first needs it: a software renderer
        // translates a program to machine code on its first draw, so the
        // variants never drawn cost little and the first frame waits for one.
        std::unique_ptr<Pipeline> pipeline;
        auto fragment = device_->makeFunction(ShaderStage::fragment,
                                              stageText(source_, ShaderStage::fragment, entry, variant | always));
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

const Pipeline* CanvasPrograms::lampRaysPipeline(unsigned variant) {
    if (!lampRaysPipeline_) return nullptr;
    return &variantPipeline(lampRaysVariants_, variant, "lampRays", *lampRaysPipeline_);
}

const Pipeline* CanvasPrograms::settlePipeline(unsigned variant) {
    if (!settlePipeline_) return nullptr;
    return &variantPipeline(settleVariants_, variant & ~kOneLight, "settle", *settlePipeline_, kOneLight);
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
    if (!makeImage(reduced_, into.format(), w, h)) {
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
    if (!makeImage(target, PixelFormat::rgba16Float, raySize[0], raySize[1])) return;
    // The lamp's shafts come from an image of their own (kept while they do
    // not move), so the trace has as many variants as without them.
    unsigned variant = raysVariant(u);
    const bool lampKept = !(variant & kNoLamp) && drawLamp(u, variant, raySize, glass, commandBuffer);
    if (lampKept) variant |= kLampKept;
    lastRaysVariant_ = variant;
    const Texture* bound[] = {glass[0], glass[1], sky, lampKept ? lampShafts_.get() : nullptr};
    if (!fullScreenPass(*target, raysPipeline(variant), u, bound, commandBuffer)) return;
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
    if (previous && fade(*current, *previous, u, commandBuffer)) {
        current = faded_.get();
        previous = nullptr;
        u.beam.y = 0;
    }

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
    const Texture* light1 = shown(PictureImage::light, 1);
    const Texture* light0 = (variant & kOneLight) && u.lightMix == 1 ? light1 : shown(PictureImage::light, 0);
    const Texture* bound[kPictureSlots] = {shown(PictureImage::stone, 0),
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
    // The settled variant draws no wall: only the switches of what it does
    // draw name it, so that it is one program for every kind of wall.
    if (settle(into, u, variant, bound, commandBuffer))
        variant = kSettled | (variant & (kNoMoon | kNoShafts | kNoBefore | kOneLight));
    lastVariant_ = variant;

    auto pass = commandBuffer.renderPass(into);
    if (!pass) return;
    pass->setPipeline(picturePipeline(variant));
    pass->setUniforms(u);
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

bool Canvas::drawLamp(const Uniforms& u, unsigned variant, std::array<int, 2> raySize, const Texture* const (&glass)[2],
                      CommandBuffer& commandBuffer) {
    if (wholeProgram_ || leftOut_) return false;
    constexpr unsigned kSlots = kNoSlot0 | kNoSlot1;
    LampKey key;
    key.uniforms = {u.lampSpot,
                    u.lampColour,
                    u.lampAir,
                    u.raysMap,
                    Float4{u.raysMix.x, u.raysMix.y, 0, 0},
                    u.raysUV,
                    u.raysCam,
                    Float4{0, 0, u.rays.z, u.rays.w}};
    key.glass = {orBlank(glass[0], *blank_).version(), orBlank(glass[1], *blank_).version()};
    key.variant = variant & kSlots;
    key.size = raySize;
    // The passers-by's shadows move, and so do the lamp's shafts with them.
    const bool still = !(u.shadow.w > 0 || u.shadow2.w > 0);
    if (still && lampShafts_ && lampFor_ == key) return true;
    const Pipeline* pipeline = programs_->lampRaysPipeline(variant & kSlots);
    if (!pipeline || !makeImage(lampShafts_, PixelFormat::rgba16Float, raySize[0], raySize[1])) return false;
    if (!fullScreenPass(*lampShafts_, *pipeline, u, glass, commandBuffer)) {
        lampShafts_ = nullptr;  // it holds nothing now
        return false;
    }
    lampFor_ = still ? key : LampKey{};
    lampDrawings_ += 1;
    return true;
}

bool Canvas::fade(const Texture& current, const Texture& previous, const Uniforms& u, CommandBuffer& commandBuffer) {
    const Pipeline* pipeline = programs_->fadePipeline();
    if (wholeProgram_ || leftOut_ || !pipeline || previous.width() != current.width() ||
        previous.height() != current.height())
        return false;
    const Texture* bound[] = {&current, &previous};
    return makeImage(faded_, PixelFormat::rgba16Float, current.width(), current.height()) &&
           fullScreenPass(*faded_, *pipeline, u, bound, commandBuffer);
}

bool Canvas::settle(const Texture& into, const Uniforms& u, unsigned variant, const Texture* (&bound)[kPictureSlots],
                    CommandBuffer& commandBuffer) {
    // A frame drawn with switches left out (which the key does not hold),
    // or with the whole program, draws its own wall; the latter keeps the
    // key, so that a test may draw a frame both ways.
    if (leftOut_) wall_.reset();
    if (wholeProgram_ || leftOut_) return false;
    constexpr unsigned kWallSwitches = kNoSlot0 | kNoSlot1 | kNoLamp | kNoHeadlights | kNoMoon | kFetch;
    // Frames with a new key in a row after which the settled images are let go.
    constexpr int kLetGoAfter = 120;

    WallKey key;
    key.uniforms = u;
    // What only the moon's disc, the shafts and the tone read, and the mix.
    Uniforms& k = key.uniforms;
    k.lightMix = k.curtain = 0;
    k.beam = k.haze0 = k.haze1 = k.hazeMix = k.clear = k.vignette = k.rays = k.raysMix = k.raysCam = k.rayLum =
        Float4{};
    for (int slot = 0; slot < kDesignSlots; ++slot)
        key.textures[std::size_t(slot)] = orBlank(bound[slot], *blank_).version();
    key.variant = variant & kWallSwitches;
    key.size = {into.width(), into.height()};
    if (!wall_ || !(*wall_ == key)) {
        wall_ = key;
        for (Settled& settled : settled_) settled.light = 0;
        if (++unsettled_ >= kLetGoAfter) settled_ = {};
        return false;
    }
    unsettled_ = 0;

    // The settled wall under each light map the frame mixes: found, or drawn
    // into the image the other light map does not use. The wall is not
    // linear in the light, so the mix of two walls strays from the wall
    // under the light maps' mix as the square of their difference: it is
    // kept within a level where they differ by at most kNearLight levels (a
    // second apart they mostly differ by a few; at dusk or after a jump of
    // the clock by tens).
    constexpr int kNearLight = 12;
    const int lights = variant & kOneLight ? 1 : 2;
    if (lights == 2 && store_->lightStep() > kNearLight) return false;
    const Pipeline* pipeline = programs_->settlePipeline(variant & kWallSwitches);
    if (!pipeline) return false;
    int at[2] = {-1, -1};
    for (int i = 0; i < lights; ++i) {
        const Texture& light = orBlank(bound[kLightSlot + i], *blank_);
        for (int j = 0; j < 2 && at[i] < 0; ++j)
            if (settled_[std::size_t(j)].light == light.version()) at[i] = j;
        if (at[i] >= 0) continue;
        int j = at[0] == 0 ? 1 : 0;
        if (i == 0 && lights == 2 &&
            settled_[std::size_t(j)].light == orBlank(bound[kLightSlot + 1], *blank_).version())
            j = 1 - j;
        Settled& settled = settled_[std::size_t(j)];
        // The wall under this light map alone, at light0's unit.
        const Texture* under[kPictureSlots];
        std::copy(std::begin(bound), std::end(bound), under);
        under[kLightSlot] = &light;
        settled.light = 0;  // until it is drawn
        if (!makeImage(settled.image, PixelFormat::rgba16Float, into.width(), into.height()) ||
            !fullScreenPass(*settled.image, *pipeline, u, under, commandBuffer))
            return false;
        settled.light = light.version();
        settlings_ += 1;
        at[i] = j;
    }
    bound[kLightSlot] = settled_[std::size_t(at[0])].image.get();
    bound[kLightSlot + 1] = settled_[std::size_t(at[lights - 1])].image.get();
    return true;
}

bool Canvas::makeImage(std::shared_ptr<Texture>& image, PixelFormat format, int width, int height) {
    if (!holds(image, format, width, height)) image = device_->makeTexture(format, width, height);
    return image != nullptr;
}

bool Canvas::fullScreenPass(Texture& target, const Pipeline& pipeline, const Uniforms& u,
                            std::span<const Texture* const> textures, CommandBuffer& commandBuffer) {
    auto pass = commandBuffer.renderPass(target);
    if (!pass) return false;
    pass->setPipeline(pipeline);
    pass->setUniforms(u);
    for (std::size_t slot = 0; slot < textures.size(); ++slot)
        pass->setTexture(int(slot), orBlank(textures[slot], *blank_));
    pass->drawTriangles(3);
    pass->end();
    return true;
}

void Canvas::forgetImagesForTest() {
    shafts_ = {};
    latest_ = 0;
    tracings_ = 0;
    faded_ = nullptr;
    lampShafts_ = nullptr;
    settled_ = {};
    wall_.reset();
}

}  // namespace orielux
