// SPDX-License-Identifier: MIT
#pragma once
// The GPU device layer: one process-wide OpenGL 3.3 core context reached
// through EGL, and the few objects the renderer needs on it: textures,
// buffers, compiled shader functions, pipelines, command buffers with render
// and blit passes, GPU timing, and window surfaces for X11 windows and
// Wayland surfaces.
//
// What it does NOT do: it opens no X or Wayland connection and creates no
// window (the host hands it a Display and window ids, or a wl_display and
// wl_egl_windows), it keeps no frame loop, it has no
// depth buffers, mipmaps or multisampling, and it never throws. Every failed
// creation is an absent result (nullptr or nullopt) for the caller to skip.
//
// Threads: everything here is called on the main thread (the thread that
// made the device), where the context is current. Resources release their GL
// objects in their destructors, so they too must be let go on the main
// thread: a worker may hold one only through a weak pointer it never locks.
// Debug and sanitizer builds check this at every entry point and release,
// and end the process naming the call made off the main thread.
//
// Orientation: texel row 0 of every texture is the top row of the picture,
// for uploads, render passes (a fragment's position is its window position in
// the target, y growing with the row) and read-back alike. Only presenting to
// a window flips, once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame.h"

namespace orielux {

// Texel formats. Values keep the names of the drawable and texture formats
// the renderer is written against.
enum class PixelFormat {
    rgba8Unorm,       // 8-bit R, G, B, A, sampled as stored
    rgba8Unorm_srgb,  // 8-bit sRGB-encoded R, G, B + linear A, decoded to linear light on sampling
    bgra8Unorm,       // the drawable: 8-bit unsigned normalised, sampled as stored (R, G, B, A in memory here)
    rgba16Float,      // four half floats
};

// Bytes of one texel as uploaded and read back: 4, or 8 for rgba16Float.
int bytesPerPixel(PixelFormat format);

enum class ShaderStage { vertex, fragment };

class Device;
class CommandBuffer;

// A 2D texture without mipmaps. Shared ownership: the canvas slots, the scene
// and a pass may all hold one; the GL texture goes when the last holder lets go.
class Texture {
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    // A number no texel content of any texture in the process has had
    // before: new when the texture is made, filled (replace, replaceRows)
    // or drawn into (CommandBuffer::renderPass). What was computed from a
    // texture holds while its version is the same.
    std::uint64_t version() const { return version_; }

    // Textures alive in the process right now (for tests that look for leaks).
    static int liveCount();

    // Replaces the whole texture with width x height texels in the format's
    // layout (bytesPerPixel each), rows bytesPerRow apart, top row first.
    // bytesPerRow must be a multiple of the texel size and at least a row;
    // returns false (and changes nothing) when the bytes do not fit.
    bool replace(std::span<const std::uint8_t> bytes, std::size_t bytesPerRow);
    // The same for rows firstRow .. firstRow + rows - 1 only: bytes begin
    // with row firstRow. False (and nothing changes) when the rows are not
    // all inside the texture or the bytes do not fit.
    bool replaceRows(std::span<const std::uint8_t> bytes, std::size_t bytesPerRow, int firstRow, int rows);

    // The texels as stored, top row first, without padding: 4 bytes per texel
    // (8 for rgba16Float: four little-endian halves). sRGB texels are not decoded.
    std::vector<std::uint8_t> readBytes() const;
    // The texels as floats, four per texel, top row first: 8-bit formats
    // normalised to 0..1 without sRGB decoding.
    std::vector<float> readFloats() const;

private:
    friend class Device;
    friend class CommandBuffer;
    friend class RenderPass;
    friend class WindowSurface;
    Texture(std::shared_ptr<Device> device, unsigned name, int width, int height, PixelFormat format);
    unsigned framebuffer() const;  // created on first use; 0 if incomplete
    void touch();                  // a new version

    std::shared_ptr<Device> device_;
    unsigned name_ = 0;
    mutable unsigned framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::rgba8Unorm;
    std::uint64_t version_ = 0;
};

// Bytes in GPU memory, here only used for per-instance vertex data.
class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::size_t length() const { return length_; }

private:
    friend class Device;
    friend class RenderPass;
    Buffer(std::shared_ptr<Device> device, unsigned name, std::size_t length);
    std::shared_ptr<Device> device_;
    unsigned name_ = 0;
    std::size_t length_ = 0;
};

// One compiled stage of a shader program.
class ShaderFunction {
public:
    ~ShaderFunction();
    ShaderFunction(const ShaderFunction&) = delete;
    ShaderFunction& operator=(const ShaderFunction&) = delete;
    ShaderStage stage() const { return stage_; }

private:
    friend class Device;
    ShaderFunction(std::shared_ptr<Device> device, unsigned name, ShaderStage stage);
    std::shared_ptr<Device> device_;
    unsigned name_ = 0;
    ShaderStage stage_;
};

enum class BlendFactor { zero, one };

// Blending with the add operation for colour and alpha.
struct BlendState {
    BlendFactor rgbSource = BlendFactor::one;
    BlendFactor rgbDestination = BlendFactor::zero;
    BlendFactor alphaSource = BlendFactor::one;
    BlendFactor alphaDestination = BlendFactor::zero;
    bool operator==(const BlendState&) const = default;
};

// How the pipeline's textures are sampled (always linear, no mipmaps).
enum class SamplerAddress {
    clampToEdge,  // outside reads the edge texel
    clampToZero,  // outside reads transparent black
};

struct PipelineDescriptor {
    const ShaderFunction* vertex = nullptr;
    const ShaderFunction* fragment = nullptr;
    PixelFormat colourFormat = PixelFormat::bgra8Unorm;  // format of colour attachment 0
    std::optional<BlendState> blend;                     // none: the fragment replaces the target
    // The program's sampler names, in slot order: slot i reads the texture bound at i.
    std::vector<std::string> textureSlots;
    SamplerAddress samplerAddress = SamplerAddress::clampToEdge;
    // The name of the uniform block that setUniforms fills (std140, 448 bytes).
    std::string uniformBlock = "U";
    // Per-instance vec4 attributes at locations 0..n-1, tightly packed in the
    // instance buffer (16 * n bytes per instance).
    int instanceVec4s = 0;
};

// A linked program with its blend and sampling state.
class Pipeline {
public:
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    PixelFormat colourFormat() const { return descriptor_.colourFormat; }
    // What it was made from; its functions may since be gone (a program
    // keeps its linked stages), so only the state is for reuse.
    const PipelineDescriptor& descriptor() const { return descriptor_; }

    // The uniform block as the linked program lays it out, asked of the driver.
    struct BlockMember {
        std::string name;  // without the block's prefix
        int offset = 0;    // bytes from the start of the block
    };
    struct BlockLayout {
        int size = 0;  // bytes
        std::vector<BlockMember> members;
    };
    // nullopt when the program has no active block of that name.
    std::optional<BlockLayout> uniformBlockLayout() const;

private:
    friend class Device;
    friend class RenderPass;
    Pipeline(std::shared_ptr<Device> device, unsigned program, unsigned vertexArray, PipelineDescriptor descriptor);
    std::shared_ptr<Device> device_;
    unsigned program_ = 0;
    unsigned vertexArray_ = 0;
    PipelineDescriptor descriptor_;
};

// The commands of one render pass into one colour target. The target's
// previous contents are undefined at the start (load: don't care) and kept
// at the end (store). Made by CommandBuffer::renderPass.
class RenderPass {
public:
    ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    void setPipeline(const Pipeline& pipeline);
    // The uniform block for the following draws, visible to both stages.
    void setUniforms(const Uniforms& uniforms);
    // Binds a texture to a slot of the current pipeline's textureSlots.
    void setTexture(int slot, const Texture& texture);
    // The per-instance attributes of the following instanced draws.
    void setInstanceBuffer(const Buffer& buffer);
    // Draws vertexCount vertices (start 0) as separate triangles.
    void drawTriangles(int vertexCount);
    // Draws instanceCount instances of a vertexCount-vertex triangle strip.
    void drawTriangleStrip(int vertexCount, int instanceCount);
    // Fills the whole target with one colour (components 0..1).
    void clear(float r, float g, float b, float a);
    // Ends the pass; further calls do nothing. The destructor ends it too.
    void end();

private:
    friend class CommandBuffer;
    RenderPass(std::shared_ptr<Device> device, int width, int height);
    std::shared_ptr<Device> device_;
    const Pipeline* pipeline_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool ended_ = false;
};

class WindowSurface;

// The work of one frame. GL executes commands in the order they are issued,
// so buffers run in the order of their commits. Made by CommandQueue.
//
// GPU time: each command buffer times its work with a GPU query from its
// creation to its commit (the creation of another command buffer before this
// one is committed ends its measurement early). The completed handlers run
// on the main thread from Device::poll once the result is available, with
// the GPU time in milliseconds: never negative, never longer than the time
// since the buffer was made (0 when the driver's reading could not be a
// duration).
class CommandBuffer {
public:
    ~CommandBuffer();  // commits a buffer that was not committed
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // A render pass into target; nullptr when the target cannot be rendered
    // into. At most one pass is open at a time: end it before the next.
    std::unique_ptr<RenderPass> renderPass(Texture& target);
    // A blit pass copying the whole of source into destination, which must
    // have the same size; false (nothing copied) otherwise.
    bool copy(const Texture& source, Texture& destination);
    // A blit copying the whole of source into destination with source's top
    // left texel at column x, row y of destination (rows from the top), any
    // size; what falls outside destination is dropped. False (nothing copied)
    // when nothing lands inside.
    bool copy(const Texture& source, Texture& destination, int x, int y);
    // A blit stretching the whole of source over the whole of destination,
    // any sizes, filtered linearly. False (nothing copied) when either
    // cannot be read or written.
    bool blitScaled(const Texture& source, Texture& destination);
    // Presents drawable on the window at commit: a blit that flips it
    // vertically (texel row 0 to the window's top), scaled to the window's
    // current size, followed by a buffer swap.
    void present(WindowSurface& surface, const Texture& drawable);
    void addCompletedHandler(std::function<void(double gpuMilliseconds)> handler);
    // Submits the work; later calls do nothing.
    void commit();

private:
    friend class CommandQueue;
    explicit CommandBuffer(std::shared_ptr<Device> device);
    std::shared_ptr<Device> device_;
    unsigned query_ = 0;
    std::chrono::steady_clock::time_point begun_;
    std::vector<std::function<void(double)>> handlers_;
    std::vector<std::pair<WindowSurface*, const Texture*>> presents_;
    bool committed_ = false;
};

class CommandQueue {
public:
    // nullptr when no command buffer can be made.
    std::unique_ptr<CommandBuffer> commandBuffer();

private:
    friend class Device;
    explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    std::shared_ptr<Device> device_;
};

// An EGL window surface on an X11 window (one of ours or a foreign one) or
// on a Wayland surface (through its wl_egl_window).
class WindowSurface {
public:
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // The window's current size in pixels, as EGL sees it.
    int width() const;
    int height() const;
    // Vertical blanks each swap waits for: 1 for a window presenting alone
    // (no tearing), 0 when swaps must not wait (the loop paces the frames).
    void setSwapInterval(int interval);
    // Flipping blit of drawable onto the window and swap, at once. Prefer
    // CommandBuffer::present, which does this at commit. False if it failed.
    bool present(const Texture& drawable);

private:
    friend class Device;
    WindowSurface(std::shared_ptr<Device> device, void* surface);
    std::shared_ptr<Device> device_;
    void* surface_ = nullptr;
};

// The process's GPU: an EGL display and one GL 3.3 core context, current on
// the main thread. Lives until the process ends once made.
class Device : public std::enable_shared_from_this<Device> {
public:
    // The process's device. Made on first use without any window system
    // (EGL_MESA_platform_surfaceless); if a device already exists, that one.
    // nullptr when there is no usable EGL display or GL 3.3 core context.
    static std::shared_ptr<Device> headless();
    // The process's device on an X11 display (a Display*, which must outlive
    // the process's use of the GPU), able to make window surfaces. nullptr
    // when it cannot be made, or when a device on another display (or a
    // headless one) already exists.
    static std::shared_ptr<Device> forX11(void* xDisplay);
    // The same on a Wayland display (a wl_display*, which must outlive the
    // process's use of the GPU).
    static std::shared_ptr<Device> forWayland(void* waylandDisplay);

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The driver's name of the renderer, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    std::string renderer() const;
    bool hasWindowSystem() const;
    // The driver's log of the last shader compile or program link that
    // failed (empty if none did), for developers' diagnostics.
    std::string lastShaderLog() const;

    // A texture of width x height texels with undefined contents; nullptr
    // when the size is not positive, too large or the driver fails.
    std::shared_ptr<Texture> makeTexture(PixelFormat format, int width, int height);
    // The same, filled from bytes as Texture::replace takes them.
    std::shared_ptr<Texture> makeTexture(PixelFormat format, int width, int height, std::span<const std::uint8_t> bytes,
                                         std::size_t bytesPerRow);
    // A buffer holding a copy of bytes; nullptr when empty or on failure.
    std::shared_ptr<Buffer> makeBuffer(std::span<const std::byte> bytes);
    // Compiles one stage from complete GLSL text (with its #version line);
    // nullptr when it does not compile.
    std::unique_ptr<ShaderFunction> makeFunction(ShaderStage stage, std::string_view text);
    // Links a pipeline; nullptr when a function is missing or of the wrong
    // stage, or the program does not link.
    std::unique_ptr<Pipeline> makePipeline(const PipelineDescriptor& descriptor);
    std::shared_ptr<CommandQueue> makeCommandQueue();
    // A surface on the X window with this id, matched to the window's visual;
    // nullptr without an X11 display, for a window that does not exist, or
    // when no EGL configuration matches its visual.
    std::unique_ptr<WindowSurface> makeWindowSurface(unsigned long window);
    // The X visual ids a window must have for makeWindowSurface to make a
    // surface on it, the opaque ones first; empty without an X11 display.
    // A host whose window has another visual (xscreensaver hands out
    // depth-32 windows) draws into a child window of one of these.
    std::vector<unsigned long> windowVisuals() const;
    // A surface on a Wayland EGL window (a wl_egl_window*, which must outlive
    // the surface), opaque (no alpha channel) where a configuration allows;
    // nullptr without a Wayland display or when EGL refuses.
    std::unique_ptr<WindowSurface> makeWaylandSurface(void* eglWindow);

    // Runs the completed handlers of command buffers whose GPU time has
    // arrived, in commit order, without waiting. Call once per frame.
    void poll();
    // Waits until all issued GPU work has finished (tests, benchmarks,
    // read-back).
    void finish();

    struct State;  // the EGL and GL objects behind the device

private:
    // forX11 and forWayland: platform an EGL platform, field where State
    // keeps the display.
    static std::shared_ptr<Device> forDisplay(unsigned platform, void* nativeDisplay, void* State::*field);

    friend class Texture;
    friend class Buffer;
    friend class ShaderFunction;
    friend class Pipeline;
    friend class RenderPass;
    friend class CommandBuffer;
    friend class CommandQueue;
    friend class WindowSurface;
    explicit Device(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Test seam: the creations a driver can refuse. failNextGpuCreations makes
// the next count creations of that kind fail as the driver's refusal would,
// after letting `after` of them succeed; nothing in the product calls it, so
// by default every count is 0. A new call replaces the previous one.
enum class GpuCreation { texture, buffer, function, pipeline, renderPass, commandBuffer, windowSurface };
inline constexpr std::size_t kGpuCreationKinds = 7;  // the kinds above
static_assert(std::size_t(GpuCreation::windowSurface) + 1 == kGpuCreationKinds, "one count per kind of creation");
void failNextGpuCreations(GpuCreation kind, int count, int after = 0);
// The refusals of that kind that have not happened yet.
int pendingGpuRefusals(GpuCreation kind);

}  // namespace orielux
