// SPDX-License-Identifier: MIT
#pragma once
// The shader program that composes every frame: GLSL 3.30 core source held
// inside the binary and compiled when a canvas is made.
//
// One source text serves every stage. GLSL has no named entry points, so each
// entry point is compiled on its own, selected by defines that stageText puts
// in front of the source together with the #version line:
//   vertex   fullScreen   full-screen triangle of the picture and shafts passes
//   fragment picture      the main pass into the drawable (sRGB-encoded values)
//   fragment rays         the shafts pass into a half-float image (linear light)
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

#include "gpu/device.h"

namespace orielux {

// The program's text, without the #version line.
std::string_view shaderSource();

// Complete text of one stage: the #version line, the defines selecting the
// stage and the entry point, then source. An entry with no section in the
// source compiles just the shared declarations and functions (with whatever
// the caller appended to source).
std::string stageText(std::string_view source, ShaderStage stage, std::string_view entry);

// The sampler names of `picture` and `rays`, in slot order.
inline constexpr std::array<const char*, 12> kPictureTextures = {"stone",  "glass0", "glass1", "blaze0",
                                                                 "blaze1", "bloom0", "bloom1", "light0",
                                                                 "light1", "shafts", "before", "haze"};
inline constexpr std::array<const char*, 3> kRaysTextures = {"glass0", "glass1", "sky"};

// The compiled entry points of one program text.
struct ShaderLibrary {
    std::unique_ptr<ShaderFunction> fullScreen;
    std::unique_ptr<ShaderFunction> rays;
    std::unique_ptr<ShaderFunction> picture;
    std::unique_ptr<ShaderFunction> moteVertex;
    std::unique_ptr<ShaderFunction> moteFragment;

    // The entry point of that name, or nullptr.
    const ShaderFunction* function(std::string_view name) const;
};

// Compiles all five entry points of source; nullopt if any fails to compile.
std::optional<ShaderLibrary> makeLibrary(Device& device, std::string_view source = shaderSource());

}  // namespace orielux
