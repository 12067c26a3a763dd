#pragma once
// The plain records that frame composition hands to the GPU, shared byte for
// byte with the shader program: the uniform block (std140, 448 bytes) and the
// dust instance record (48 bytes). Little-endian 32-bit floats throughout.

#include <cstddef>

namespace orielux {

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
    Float2 size;         // drawable size in pixels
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

}  // namespace orielux
