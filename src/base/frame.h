// SPDX-License-Identifier: MIT
#pragma once
// Everything that crosses from the scene to the GPU, in one list:
//   >>records     the uniform block (std140, 448 bytes) and the dust instance
//                 record (48 bytes), shared byte for byte with the shader
//                 program; little-endian 32-bit floats throughout
//   >>frame       FrameRecord: one frame as the scene composed it
//   >>textures    PictureTextures: what the scene asks of the textures when
//                 it stores a result (the canvas implements it)
// Nothing else passes: the scene produces CPU images, bytes and floats, and
// only gpu/ turns them into textures and GL calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/image.h"

namespace orielux {

// >>records

struct Float2 {
    float x = 0, y = 0;
    bool operator==(const Float2&) const = default;
};

struct alignas(16) Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Float4&) const = default;
};

// One frame's uniform block. Components a field does not use stay 0.
struct alignas(16) Uniforms {
    Float2 size;         // target size in pixels: the drawable's, or the smaller picture's
    float lightMix = 0;  // weight of light map 1 against light map 0
    float curtain = 0;   // opening fade: 1 is black
    Float4 pane;         // x, y: weights of glass layers 0 and 1
    Float4 blaze;        // x, y: weights of blaze layers 0 and 1
    Float4 bloom;        // x, y: weights of bloom layers 0 and 1
    Float4 beam;         // x: shafts gain (0: none); y: share of the previous shafts image
    Float4 haze0;        // xy: wisp centre in pixels; zw: texture step per pixel
    Float4 haze1;        // the second wisp, read mirrored through its centre
    Float4 hazeMix;      // x, y: wisp opacities; z: base thickness
    Float4 clear;        // glare around the sun: xy centre px, z radius px, w strength
    Float4 vignette;     // xy: centre px; zw: reciprocal half extents px
    Float4 rays;         // xy: sun or moon (reference units); z: shafts gain; w: t0
    Float4 raysMap;      // xy: fit offset (points); z: fit scale; w: points per shafts pixel
    Float4 raysMix;      // x, y: glass weights; z: second air light weight; w: sun samples
    Float4 raysCam;      // x: viewer distance; yz: point of the window ahead of the viewer
    Float4 raysUV;       // xy: 1 / view size (points); zw: 1/162, 1/102
    Float4 lampSpot;     // xy: position; z: wash radius; w: wash strength
    Float4 lampColour;   // rgb: colour; w: half distance of a pair (<= 0: off)
    Float4 lampAir;      // core radius, core strength, halo radius, halo strength
    Float4 headSpot;
    Float4 headColour;
    Float4 headAir;
    Float4 shadow;  // first passer-by: x, top, scale, strength (<= 0: nobody)
    Float4 shadow2;
    Float4 stride;  // x, y: leg spread of the two passers-by
    Float4 moon;    // xy: position; z: wash radius; w: strength (<= 0: no moon)
    Float4 moonColour;
    Float4 rayLum;  // x: strength of the sun's shafts (<= 0 skips them)
    Float4 night;   // x: night weight

    bool operator==(const Uniforms&) const = default;
};

static_assert(sizeof(Uniforms) == 448);
static_assert(offsetof(Uniforms, lightMix) == 8);
static_assert(offsetof(Uniforms, curtain) == 12);
static_assert(offsetof(Uniforms, pane) == 16);
static_assert(offsetof(Uniforms, beam) == 64);
static_assert(offsetof(Uniforms, clear) == 128);
static_assert(offsetof(Uniforms, rays) == 160);
static_assert(offsetof(Uniforms, raysUV) == 224);
static_assert(offsetof(Uniforms, lampSpot) == 240);
static_assert(offsetof(Uniforms, headSpot) == 288);
static_assert(offsetof(Uniforms, shadow) == 336);
static_assert(offsetof(Uniforms, moon) == 384);
static_assert(offsetof(Uniforms, rayLum) == 416);
static_assert(offsetof(Uniforms, night) == 432);

// One dust mote as the dust pass draws it.
struct MoteInstance {
    Float4 a;  // xy: centre in drawable pixels (top left origin); z: half side px; w: opacity
    Float4 b;  // rgb: colour; w: end of the bright core as a fraction of the half side
    Float4 c;  // x: opacity at the core's edge; yzw: 0

    bool operator==(const MoteInstance&) const = default;
};

static_assert(sizeof(MoteInstance) == 48);
static_assert(offsetof(MoteInstance, b) == 16);
static_assert(offsetof(MoteInstance, c) == 32);

// >>frame

// One frame as the scene composed it, for the canvas to encode, at a level
// of quality (base/frame_quality.h) and for a drawable of a given size: every
// length in pixels is the target's, and the shafts image has the level's
// grid.
struct FrameRecord {
    Uniforms uniforms;
    std::vector<MoteInstance> motes;      // drawn in this order, additively
    std::array<int, 2> shaftsSize{1, 1};  // the shafts image's size in texels, each at least 1
    bool trace = false;                   // trace a new shafts image this frame
    float latestShare = 0;                // 0..1: the newest shafts image's share in the cross-fade
    // Below full resolution: the size in pixels of the texture the picture
    // is composed into, to be stretched over the drawable (uniforms.size).
    // Absent: the picture is drawn straight into the drawable.
    std::optional<std::array<int, 2>> reduced;

    bool operator==(const FrameRecord&) const = default;
};

// >>textures

// The images of one painted design, each premultiplied sRGB-encoded R, G, B,
// A, top row first. Shared, so that the textures can be filled after the
// call returns. An absent image (null) leaves its texture absent.
struct DesignImages {
    using Image = std::shared_ptr<const RgbaImage>;
    Image glass;  // what the picture samples; required
    Image blaze;  // half the glass, softly blurred
    Image bloom;  // an eighth of the glass, widely blurred
    Image rays;   // the small glass the shafts are traced through
    Image stone;  // the stone wall, when it is to be replaced
};

// The textures of one picture, as the scene changes them. The scene calls
// these synchronously on the main thread at the moments it stores a result
// (a painted pass, a working tick, a traced frame); each call makes its
// textures at once, in the order stated, so that a refused creation is seen
// where it happened.
class PictureTextures {
public:
    virtual ~PictureTextures() = default;

    // A new scene begins: every design slot, the stone, both light maps and
    // the sky map are cleared. The haze stays (it never changes).
    virtual void clearAll() = 0;
    // True while the haze texture has not been made.
    virtual bool needsHaze() const = 0;
    // Makes the haze texture from image.
    virtual void installHaze(const RgbaImage& image) = 0;

    // Installs a painted design into slot (0 or 1). Makes the glass texture
    // first; when it cannot be made, returns false and changes nothing.
    // Otherwise makes, in turn, the stone (when given; a refused stone keeps
    // the one before), the blaze, the bloom and the rays (each absent when
    // not given or refused) and returns true. The textures may be filled
    // over the following frames: until installing(slot) is false the slot
    // keeps what it held, and then takes the whole design at once.
    virtual bool installDesign(int slot, const DesignImages& images) = 0;
    // True while a design installed into slot is still being filled.
    virtual bool installing(int slot) const = 0;
    // True when slot shows a design, though another may be filling behind
    // it (a slot that showed nothing shows the first design installed into
    // it as soon as that is in).
    virtual bool showing(int slot) const = 0;
    // Empties slot (0 or 1): glass, blaze, bloom and rays.
    virtual void clearDesign(int slot) = 0;

    // A new coarse light map of columns x rows RGBA bytes, top row first.
    // first: both light maps become it; otherwise the newer one becomes the
    // older one and this the newer. A refused texture stands as absent.
    virtual void newLightMap(std::span<const std::uint8_t> rgba, int columns, int rows, bool first) = 0;
    // A new sky map of columns x rows RGBA floats (linear light), stored as
    // half floats. A refused texture stands as absent.
    virtual void newSkyMap(std::span<const float> rgba, int columns, int rows) = 0;
};

}  // namespace orielux
