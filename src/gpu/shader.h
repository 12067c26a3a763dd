// SPDX-License-Identifier: MIT
#pragma once
// The shader program that composes every frame: GLSL 3.30 core source held
// inside the binary and compiled when a canvas's programs are made.
//
// One source text serves every stage. GLSL has no named entry points, so each
// entry point is compiled on its own, selected by defines that stageText puts
// in front of the source together with the #version line:
//   vertex   fullScreen   full-screen triangle of the picture and shafts passes
//   fragment picture      the main pass into the drawable (sRGB-encoded values)
//   fragment settle       the wall under one light map, into a half-float image
//                         the settled variant of `picture` reads back
//   fragment fade         the two shafts images' cross-fade, into a half-float image
//   fragment rays         the shafts pass into a half-float image (linear light)
//   fragment lampRays     the lamp's shafts alone, before the tone, into a half-float image
//   vertex   moteVertex   instanced dust sprites
//   fragment moteFragment their soft discs, blended additively
// The uniform block `U` (std140, 448 bytes) mirrors `Uniforms` byte for byte;
// the instance attributes at locations 0, 1, 2 are the three vec4s of
// `MoteInstance`.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/frame.h"
#include "gpu/device.h"

namespace orielux {

// The program's text, without the #version line.
std::string_view shaderSource();

// Switches that leave out of `picture` and `rays` the terms that cannot
// change a pixel of the frame at hand, so that a renderer that runs both
// sides of a branch (a software one) does not pay for them. A variant is an
// OR of these bits; 0 is the whole program. Each switch is chosen only when
// the uniforms make its term nothing (a weight not above 0), so every
// variant draws the whole program's pixels.
inline constexpr unsigned kNoSlot0 = 1u << 0;       // design slot 0: glass, blaze, bloom (shafts: glass)
inline constexpr unsigned kNoSlot1 = 1u << 1;       // design slot 1
inline constexpr unsigned kNoLamp = 1u << 2;        // the lamp's wash, shadows and shafts
inline constexpr unsigned kNoHeadlights = 1u << 3;  // the headlights' wash and shafts
inline constexpr unsigned kNoMoon = 1u << 4;        // the moon's wash and disc
inline constexpr unsigned kNoSun = 1u << 5;         // the shafts of the sun or moon (shafts only)
inline constexpr unsigned kNoShafts = 1u << 6;      // no shafts image in the picture
inline constexpr unsigned kNoBefore = 1u << 7;      // no cross-fade from the previous shafts image
inline constexpr unsigned kOneLight = 1u << 8;      // one light map (lightMix 0 or 1), bound at light0
inline constexpr unsigned kFetch = 1u << 9;         // the glass has the target's size: unfiltered reads
// Not a term left out but the wall read instead of drawn: the canvas picks
// it when the wall is drawn from what the last frame's was (gpu/canvas.h).
inline constexpr unsigned kSettled = 1u << 10;  // the wall read from `settle`'s images (picture only)
// The same for the lamp's shafts, read from `lampRays`'s image while they
// do not move.
inline constexpr unsigned kLampKept = 1u << 11;  // rays only

// The variant of `picture` for this frame's uniforms; fetch: the glass of
// every slot in use is a texture of the target's size.
unsigned pictureVariant(const Uniforms& uniforms, bool fetch);
// The variant of `rays` for this frame's uniforms.
unsigned raysVariant(const Uniforms& uniforms);

// Complete text of one stage: the #version line, the defines selecting the
// stage, the entry point and the variant's switches, then source. An entry
// with no section in the source compiles just the shared declarations and
// functions (with whatever the caller appended to source).
std::string stageText(std::string_view source, ShaderStage stage, std::string_view entry, unsigned variant = 0);

// The sampler names of `picture` and `rays`, in slot order.
inline constexpr std::array<const char*, 12> kPictureTextures = {"stone",  "glass0", "glass1", "blaze0",
                                                                 "blaze1", "bloom0", "bloom1", "light0",
                                                                 "light1", "shafts", "before", "haze"};
inline constexpr std::array<const char*, 4> kRaysTextures = {"glass0", "glass1", "sky", "lamp"};
inline constexpr std::array<const char*, 2> kFadeTextures = {"shafts", "before"};

// The compiled entry points of one program text.
struct ShaderLibrary {
    std::unique_ptr<ShaderFunction> fullScreen;
    std::unique_ptr<ShaderFunction> rays;
    std::unique_ptr<ShaderFunction> lampRays;
    std::unique_ptr<ShaderFunction> picture;
    std::unique_ptr<ShaderFunction> settle;  // always with kOneLight
    std::unique_ptr<ShaderFunction> fade;
    std::unique_ptr<ShaderFunction> moteVertex;
    std::unique_ptr<ShaderFunction> moteFragment;

    // The entry point of that name, or nullptr.
    const ShaderFunction* function(std::string_view name) const;
};

// Compiles all eight entry points of source; nullopt if any fails to compile.
std::optional<ShaderLibrary> makeLibrary(Device& device, std::string_view source = shaderSource());

}  // namespace orielux
