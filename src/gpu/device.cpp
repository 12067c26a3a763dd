// SPDX-License-Identifier: MIT
// The GPU device layer over EGL and OpenGL 3.3 core, functions loaded by
// libepoxy. This file and its X11 helper are the only places that see EGL.
//
// Sections (grep for "// >>name"):
//   >>fault injection         refusals of each kind of creation, for the tests
//   >>formats                 our pixel formats as GL's
//   >>device state            the display, the context and the timer queries
//   >>textures
//   >>buffers
//   >>shaders and pipelines
//   >>render passes
//   >>command buffers         recording, commit, GPU time, completion
//   >>window surfaces         EGL surfaces of X windows, swap interval

#include "gpu/device.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "gpu/x11_window.h"

namespace orielux {

// >>fault injection

namespace {

struct Refusal {
    int after = 0;  // creations still allowed before the refusals
    int count = 0;  // refusals to come
};
std::array<Refusal, kGpuCreationKinds> gFailNext{};

bool refused(GpuCreation kind) {
    Refusal& refusal = gFailNext[static_cast<std::size_t>(kind)];
    if (refusal.count <= 0) return false;
    if (refusal.after > 0) {
        --refusal.after;
        return false;
    }
    --refusal.count;
    return true;
}

}  // namespace

void failNextGpuCreations(GpuCreation kind, int count, int after) {
    gFailNext[static_cast<std::size_t>(kind)] = Refusal{after > 0 ? after : 0, count > 0 ? count : 0};
}

int pendingGpuRefusals(GpuCreation kind) { return gFailNext[static_cast<std::size_t>(kind)].count; }

// >>formats

namespace {

// Uploads and binds for textures go through a unit no pass uses, so filling a
// texture never disturbs the slots of a pass being recorded.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + 31;
constexpr int kMaxTextureSlots = 16;

GLenum internalFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat::rgba8Unorm: return GL_RGBA8;
    case PixelFormat::rgba8Unorm_srgb: return GL_SRGB8_ALPHA8;
    case PixelFormat::bgra8Unorm: return GL_RGBA8;
    case PixelFormat::rgba16Float: return GL_RGBA16F;
    }
    return GL_RGBA8;
}

GLenum texelType(PixelFormat format) {
    switch (format) {
    case PixelFormat::rgba8Unorm:
    case PixelFormat::rgba8Unorm_srgb:
    case PixelFormat::bgra8Unorm: return GL_UNSIGNED_BYTE;
    case PixelFormat::rgba16Float: return GL_HALF_FLOAT;
    }
    return GL_UNSIGNED_BYTE;
}

GLenum blendFactor(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::zero: return GL_ZERO;
    case BlendFactor::one: return GL_ONE;
    }
    return GL_ONE;
}

void clearErrors() {
    while (glGetError() != GL_NO_ERROR) {}
}

// Whether bytes hold height rows of width texels, bytesPerRow apart.
bool fits(std::span<const std::uint8_t> bytes, std::size_t bytesPerRow, int width, int height, PixelFormat format) {
    const std::size_t texel = std::size_t(bytesPerPixel(format));
    const std::size_t row = texel * std::size_t(width);
    if (width <= 0 || height <= 0 || bytesPerRow < row || bytesPerRow % texel != 0) return false;
    return bytes.size() >= bytesPerRow * std::size_t(height - 1) + row;
}

// Writes the rows into the texture bound at the scratch unit: the whole
// texture when allocating, else rows firstRow onwards.
void upload(std::span<const std::uint8_t> bytes, std::size_t bytesPerRow, int width, int height, PixelFormat format,
            bool allocate, int firstRow = 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bytesPerRow / std::size_t(bytesPerPixel(format))));
    if (allocate) {
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat(format)), width, height, 0, GL_RGBA, texelType(format),
                     bytes.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, width, height, GL_RGBA, texelType(format), bytes.data());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace

int bytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::rgba8Unorm:
    case PixelFormat::rgba8Unorm_srgb:
    case PixelFormat::bgra8Unorm: return 4;
    case PixelFormat::rgba16Float: return 8;
    }
    return 4;
}

// >>device state

struct Device::State {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig contextConfig = EGL_NO_CONFIG_KHR;  // EGL_NO_CONFIG_KHR: any surface will do
    void* xDisplay = nullptr;                     // Display* when on X11
    void* waylandDisplay = nullptr;               // wl_display* when on Wayland
    EGLSurface currentSurface = EGL_NO_SURFACE;

    GLuint uniformBuffer = 0;
    GLuint edgeSampler = 0;
    GLuint zeroSampler = 0;
    GLint maxTextureSize = 0;

    // GPU timing: the query of the command buffer being timed, spare
    // queries, and committed buffers waiting for their result.
    GLuint activeQuery = 0;
    std::vector<GLuint> spareQueries;
    struct Pending {
        GLuint query = 0;
        std::vector<std::function<void(double)>> handlers;
        std::chrono::steady_clock::time_point begun;  // when the query began, on the CPU
    };
    std::deque<Pending> pending;

    std::string shaderLog;

    // The thread the device was made on, where its context is current.
    std::thread::id owner = std::this_thread::get_id();

    bool makeCurrent(EGLSurface surface) {
        if (surface == currentSurface) return true;
        if (!eglMakeCurrent(display, surface, surface, context)) return false;
        currentSurface = surface;
        return true;
    }
};

// >>threads
// The device's one contract on threads, checked where it holds in debug and
// sanitizer builds: its context is current on the thread that made it (the
// main thread), so every entry point and every resource's release must run
// there. A GL call on another thread would act on no context, or race the
// main thread's; the check ends the process naming the entry instead. The
// pictures' workers hold resources only through weak pointers they never
// lock, so the last owner of each is always on the main thread.
void expectMainThread([[maybe_unused]] const Device::State& s, [[maybe_unused]] const char* entry) {
#ifndef NDEBUG
    if (std::this_thread::get_id() == s.owner) return;
    std::fprintf(stderr, "orielux: the GPU device's %s was called off the main thread\n", entry);
    std::abort();
#endif
}

namespace {

std::shared_ptr<Device>& processDevice() {
    // Deliberately never destroyed: the context lives until the process
    // ends, and tearing EGL down among static destructors is not safe.
    static auto* device = new std::shared_ptr<Device>();
    return *device;
}

// Opens an EGL display on a platform and makes a GL 3.3 core context current
// on it without a surface; nullptr when any step fails.
std::unique_ptr<Device::State> openContext(EGLenum platform, void* nativeDisplay) {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return nullptr;
    if (platform == EGL_PLATFORM_SURFACELESS_MESA) {
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return nullptr;
    } else if (platform == EGL_PLATFORM_WAYLAND_KHR) {
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_wayland") &&
            !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_wayland"))
            return nullptr;
    } else if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_x11") &&
               !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_x11")) {
        return nullptr;
    }
    auto state = std::make_unique<Device::State>();
    state->display = eglGetPlatformDisplayEXT(platform, nativeDisplay, nullptr);
    if (state->display == EGL_NO_DISPLAY) return nullptr;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(state->display, &major, &minor)) return nullptr;
    auto fail = [&]() -> std::unique_ptr<Device::State> {
        if (state->context != EGL_NO_CONTEXT) {
            eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(state->display, state->context);
        }
        eglTerminate(state->display);
        return nullptr;
    };
    if (!epoxy_has_egl_extension(state->display, "EGL_KHR_surfaceless_context")) return fail();
    if (!eglBindAPI(EGL_OPENGL_API)) return fail();

    if (!epoxy_has_egl_extension(state->display, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {
            EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(state->display, wanted, &state->contextConfig, 1, &count) || count < 1) return fail();
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    state->context = eglCreateContext(state->display, state->contextConfig, EGL_NO_CONTEXT, attributes);
    if (state->context == EGL_NO_CONTEXT) return fail();
    if (!eglMakeCurrent(state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state->context)) return fail();
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) return fail();

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &state->maxTextureSize);
    glDisable(GL_FRAMEBUFFER_SRGB);  // values are written and blitted as they are
    glDisable(GL_DEPTH_TEST);
    glGenBuffers(1, &state->uniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, state->uniformBuffer);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(Uniforms), nullptr, GL_STREAM_DRAW);

    glGenSamplers(1, &state->edgeSampler);
    glGenSamplers(1, &state->zeroSampler);
    for (GLuint sampler : {state->edgeSampler, state->zeroSampler}) {
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glSamplerParameteri(state->edgeSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(state->edgeSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLfloat transparent[] = {0, 0, 0, 0};
    glSamplerParameteri(state->zeroSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glSamplerParameteri(state->zeroSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glSamplerParameterfv(state->zeroSampler, GL_TEXTURE_BORDER_COLOR, transparent);

    // One cleared texel before any time query. llvmpipe stamps a query's
    // start when a rasteriser thread runs it in a scene; a query begun
    // before the context has rasterised anything gets no start stamp, and
    // its elapsed time comes back as the end's clock reading (end minus
    // UINT64_MAX): the first frame of every run measured about the
    // machine's uptime.
    GLuint texel = 0, framebuffer = 0;
    glGenTextures(1, &texel);
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, texel);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texel, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texel);

    if (glGetError() != GL_NO_ERROR) return fail();
    return state;
}

}  // namespace

Device::Device(std::unique_ptr<State> state) : state_(std::move(state)) {}

Device::~Device() {
    State& s = *state_;
    s.makeCurrent(EGL_NO_SURFACE);
    glDeleteBuffers(1, &s.uniformBuffer);
    glDeleteSamplers(1, &s.edgeSampler);
    glDeleteSamplers(1, &s.zeroSampler);
    if (s.activeQuery) glEndQuery(GL_TIME_ELAPSED);
    for (const auto& p : s.pending) glDeleteQueries(1, &p.query);
    if (!s.spareQueries.empty()) glDeleteQueries(GLsizei(s.spareQueries.size()), s.spareQueries.data());
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(s.display, s.context);
    eglTerminate(s.display);
}

std::shared_ptr<Device> Device::headless() {
    std::shared_ptr<Device>& device = processDevice();
    if (device) return device;
    auto state = openContext(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    if (!state) return nullptr;
    device = std::shared_ptr<Device>(new Device(std::move(state)));
    return device;
}

// The process's one device on a window system's display: made on first
// request; a later request for another display of any kind gets nullptr.
std::shared_ptr<Device> Device::forDisplay(unsigned platform, void* nativeDisplay, void* State::*field) {
    if (!nativeDisplay) return nullptr;
    std::shared_ptr<Device>& device = processDevice();
    if (device) return device->state_.get()->*field == nativeDisplay ? device : nullptr;
    auto state = openContext(platform, nativeDisplay);
    if (!state) return nullptr;
    state.get()->*field = nativeDisplay;
    device = std::shared_ptr<Device>(new Device(std::move(state)));
    return device;
}

std::shared_ptr<Device> Device::forX11(void* xDisplay) {
    return forDisplay(EGL_PLATFORM_X11_KHR, xDisplay, &State::xDisplay);
}

std::shared_ptr<Device> Device::forWayland(void* waylandDisplay) {
    return forDisplay(EGL_PLATFORM_WAYLAND_KHR, waylandDisplay, &State::waylandDisplay);
}

std::string Device::renderer() const {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

bool Device::hasWindowSystem() const { return state_->xDisplay != nullptr || state_->waylandDisplay != nullptr; }

std::string Device::lastShaderLog() const { return state_->shaderLog; }

void Device::poll() {
    State& s = *state_;
    expectMainThread(s, "poll");
    std::vector<std::pair<double, std::vector<std::function<void(double)>>>> done;
    while (!s.pending.empty()) {
        State::Pending& front = s.pending.front();
        GLuint64 nanoseconds = 0;
        if (front.query) {
            GLuint available = 0;
            glGetQueryObjectuiv(front.query, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available) break;
            glGetQueryObjectui64v(front.query, GL_QUERY_RESULT, &nanoseconds);
            s.spareQueries.push_back(front.query);
            // The GPU cannot have worked longer than the time since the
            // work was issued; a driver's reading beyond that is no duration.
            const auto since = std::chrono::steady_clock::now() - front.begun;
            if (std::chrono::nanoseconds(nanoseconds) > since) nanoseconds = 0;
        }
        done.emplace_back(double(nanoseconds) / 1e6, std::move(front.handlers));
        s.pending.pop_front();
    }
    // Handlers run after the queue is settled, so they may make and commit
    // new command buffers.
    for (auto& [milliseconds, handlers] : done) {
        for (auto& handler : handlers) handler(milliseconds);
    }
}

void Device::finish() {
    expectMainThread(*state_, "finish");
    glFinish();
}

// >>textures

namespace {
std::atomic<int> gLiveTextures{0};
std::atomic<std::uint64_t> gTextureVersions{0};
}  // namespace

int Texture::liveCount() { return gLiveTextures.load(); }

Texture::Texture(std::shared_ptr<Device> device, unsigned name, int width, int height, PixelFormat format)
    : device_(std::move(device)), name_(name), width_(width), height_(height), format_(format) {
    ++gLiveTextures;
    touch();
}

void Texture::touch() { version_ = ++gTextureVersions; }

Texture::~Texture() {
    expectMainThread(*device_->state_, "texture release");
    --gLiveTextures;
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &name_);
}

unsigned Texture::framebuffer() const {
    if (framebuffer_) return framebuffer_;
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name_, 0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
    if (!complete) {
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    framebuffer_ = fbo;
    return framebuffer_;
}

bool Texture::replace(std::span<const std::uint8_t> bytes, std::size_t bytesPerRow) {
    return replaceRows(bytes, bytesPerRow, 0, height_);
}

bool Texture::replaceRows(std::span<const std::uint8_t> bytes, std::size_t bytesPerRow, int firstRow, int rows) {
    expectMainThread(*device_->state_, "texture upload");
    if (firstRow < 0 || rows <= 0 || rows > height_ - firstRow) return false;
    if (!fits(bytes, bytesPerRow, width_, rows, format_)) return false;
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, name_);
    upload(bytes, bytesPerRow, width_, rows, format_, false, firstRow);
    glBindTexture(GL_TEXTURE_2D, 0);
    touch();
    return true;
}

std::vector<std::uint8_t> Texture::readBytes() const {
    std::vector<std::uint8_t> bytes(std::size_t(width_) * std::size_t(height_) * std::size_t(bytesPerPixel(format_)));
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, name_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, texelType(format_), bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

std::vector<float> Texture::readFloats() const {
    std::vector<float> values(std::size_t(width_) * std::size_t(height_) * 4);
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, name_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, values.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (format_ == PixelFormat::rgba8Unorm_srgb) {
        // GL would decode sRGB on the way out; keep the stored encoding.
        const auto bytes = readBytes();
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(bytes[i]) / 255.0f;
    }
    return values;
}

std::shared_ptr<Texture> Device::makeTexture(PixelFormat format, int width, int height) {
    return makeTexture(format, width, height, {}, 0);
}

std::shared_ptr<Texture> Device::makeTexture(PixelFormat format, int width, int height,
                                             std::span<const std::uint8_t> bytes, std::size_t bytesPerRow) {
    expectMainThread(*state_, "makeTexture");
    if (width <= 0 || height <= 0 || width > state_->maxTextureSize || height > state_->maxTextureSize) return nullptr;
    const bool filled = !bytes.empty();
    if (filled && !fits(bytes, bytesPerRow, width, height, format)) return nullptr;
    if (refused(GpuCreation::texture)) return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (filled) {
        upload(bytes, bytesPerRow, width, height, format, true);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat(format)), width, height, 0, GL_RGBA, texelType(format),
                     nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    return std::shared_ptr<Texture>(new Texture(shared_from_this(), name, width, height, format));
}

// >>buffers

Buffer::Buffer(std::shared_ptr<Device> device, unsigned name, std::size_t length)
    : device_(std::move(device)), name_(name), length_(length) {}

Buffer::~Buffer() {
    expectMainThread(*device_->state_, "buffer release");
    glDeleteBuffers(1, &name_);
}

std::shared_ptr<Buffer> Device::makeBuffer(std::span<const std::byte> bytes) {
    expectMainThread(*state_, "makeBuffer");
    if (bytes.empty() || refused(GpuCreation::buffer)) return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    return std::shared_ptr<Buffer>(new Buffer(shared_from_this(), name, bytes.size()));
}

// >>shaders and pipelines

ShaderFunction::ShaderFunction(std::shared_ptr<Device> device, unsigned name, ShaderStage stage)
    : device_(std::move(device)), name_(name), stage_(stage) {}

ShaderFunction::~ShaderFunction() {
    expectMainThread(*device_->state_, "shader release");
    glDeleteShader(name_);
}

std::unique_ptr<ShaderFunction> Device::makeFunction(ShaderStage stage, std::string_view text) {
    expectMainThread(*state_, "makeFunction");
    if (refused(GpuCreation::function)) return nullptr;
    const GLuint shader = glCreateShader(stage == ShaderStage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (!shader) return nullptr;
    const GLchar* source = text.data();
    const GLint length = GLint(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        state_->shaderLog.assign(std::size_t(logLength > 0 ? logLength : 0), '\0');
        if (logLength > 0) glGetShaderInfoLog(shader, logLength, nullptr, state_->shaderLog.data());
        glDeleteShader(shader);
        return nullptr;
    }
    return std::unique_ptr<ShaderFunction>(new ShaderFunction(shared_from_this(), shader, stage));
}

Pipeline::Pipeline(std::shared_ptr<Device> device, unsigned program, unsigned vertexArray,
                   PipelineDescriptor descriptor)
    : device_(std::move(device)), program_(program), vertexArray_(vertexArray), descriptor_(std::move(descriptor)) {}

Pipeline::~Pipeline() {
    expectMainThread(*device_->state_, "pipeline release");
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteProgram(program_);
}

std::unique_ptr<Pipeline> Device::makePipeline(const PipelineDescriptor& descriptor) {
    expectMainThread(*state_, "makePipeline");
    if (!descriptor.vertex || !descriptor.fragment || descriptor.vertex->stage() != ShaderStage::vertex ||
        descriptor.fragment->stage() != ShaderStage::fragment ||
        descriptor.textureSlots.size() > std::size_t(kMaxTextureSlots) || descriptor.instanceVec4s < 0 ||
        descriptor.instanceVec4s > 8) {
        return nullptr;
    }
    if (refused(GpuCreation::pipeline)) return nullptr;
    const GLuint program = glCreateProgram();
    if (!program) return nullptr;
    glAttachShader(program, descriptor.vertex->name_);
    glAttachShader(program, descriptor.fragment->name_);
    glLinkProgram(program);
    glDetachShader(program, descriptor.vertex->name_);
    glDetachShader(program, descriptor.fragment->name_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        state_->shaderLog.assign(std::size_t(logLength > 0 ? logLength : 0), '\0');
        if (logLength > 0) glGetProgramInfoLog(program, logLength, nullptr, state_->shaderLog.data());
        glDeleteProgram(program);
        return nullptr;
    }
    // GLSL 3.30 cannot name its own bindings: tie each sampler to its slot
    // and the uniform block to binding 0 here, once.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (std::size_t slot = 0; slot < descriptor.textureSlots.size(); ++slot) {
        const GLint location = glGetUniformLocation(program, descriptor.textureSlots[slot].c_str());
        if (location >= 0) glUniform1i(location, GLint(slot));
    }
    glUseProgram(GLuint(previous));
    const GLuint block = glGetUniformBlockIndex(program, descriptor.uniformBlock.c_str());
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    return std::unique_ptr<Pipeline>(new Pipeline(shared_from_this(), program, vertexArray, descriptor));
}

std::optional<Pipeline::BlockLayout> Pipeline::uniformBlockLayout() const {
    const GLuint block = glGetUniformBlockIndex(program_, descriptor_.uniformBlock.c_str());
    if (block == GL_INVALID_INDEX) return std::nullopt;
    BlockLayout layout;
    GLint size = 0, count = 0;
    glGetActiveUniformBlockiv(program_, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    glGetActiveUniformBlockiv(program_, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
    layout.size = size;
    if (count <= 0) return layout;
    std::vector<GLint> indices(std::size_t(count), 0);
    glGetActiveUniformBlockiv(program_, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices.data());
    std::vector<GLuint> unsignedIndices(indices.begin(), indices.end());
    std::vector<GLint> offsets(std::size_t(count), 0);
    glGetActiveUniformsiv(program_, count, unsignedIndices.data(), GL_UNIFORM_OFFSET, offsets.data());
    const std::string prefix = descriptor_.uniformBlock + ".";
    for (std::size_t i = 0; i < unsignedIndices.size(); ++i) {
        GLchar name[256] = {};
        GLsizei length = 0;
        glGetActiveUniformName(program_, unsignedIndices[i], GLsizei(sizeof name), &length, name);
        std::string member(name, std::size_t(length));
        if (member.starts_with(prefix)) member.erase(0, prefix.size());
        layout.members.push_back({std::move(member), offsets[i]});
    }
    return layout;
}

// >>render passes

RenderPass::RenderPass(std::shared_ptr<Device> device, int width, int height)
    : device_(std::move(device)), width_(width), height_(height) {}

RenderPass::~RenderPass() { end(); }

void RenderPass::setPipeline(const Pipeline& pipeline) {
    if (ended_) return;
    pipeline_ = &pipeline;
    const PipelineDescriptor& d = pipeline.descriptor_;
    glUseProgram(pipeline.program_);
    glBindVertexArray(pipeline.vertexArray_);
    if (d.blend) {
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparate(blendFactor(d.blend->rgbSource), blendFactor(d.blend->rgbDestination),
                            blendFactor(d.blend->alphaSource), blendFactor(d.blend->alphaDestination));
    } else {
        glDisable(GL_BLEND);
    }
    const Device::State& s = *device_->state_;
    const GLuint sampler = d.samplerAddress == SamplerAddress::clampToEdge ? s.edgeSampler : s.zeroSampler;
    for (std::size_t slot = 0; slot < d.textureSlots.size(); ++slot) glBindSampler(GLuint(slot), sampler);
}

void RenderPass::setUniforms(const Uniforms& uniforms) {
    if (ended_) return;
    const GLuint buffer = device_->state_->uniformBuffer;
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    // New storage for every pass, so the driver never waits for a draw that
    // still reads the previous block.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(Uniforms), &uniforms, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer);
}

void RenderPass::setTexture(int slot, const Texture& texture) {
    if (ended_ || slot < 0 || slot >= kMaxTextureSlots) return;
    glActiveTexture(GL_TEXTURE0 + GLenum(slot));
    glBindTexture(GL_TEXTURE_2D, texture.name_);
}

void RenderPass::setInstanceBuffer(const Buffer& buffer) {
    if (ended_ || !pipeline_) return;
    const int n = pipeline_->descriptor_.instanceVec4s;
    glBindBuffer(GL_ARRAY_BUFFER, buffer.name_);
    for (int i = 0; i < n; ++i) {
        const auto offset = static_cast<std::uintptr_t>(16 * i);
        glEnableVertexAttribArray(GLuint(i));
        glVertexAttribPointer(GLuint(i), 4, GL_FLOAT, GL_FALSE, 16 * n, reinterpret_cast<const void*>(offset));
        glVertexAttribDivisor(GLuint(i), 1);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void RenderPass::drawTriangles(int vertexCount) {
    if (ended_ || !pipeline_ || vertexCount <= 0) return;
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
}

void RenderPass::drawTriangleStrip(int vertexCount, int instanceCount) {
    if (ended_ || !pipeline_ || vertexCount <= 0 || instanceCount <= 0) return;
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, vertexCount, instanceCount);
}

void RenderPass::clear(float r, float g, float b, float a) {
    if (ended_) return;
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void RenderPass::end() {
    if (ended_) return;
    ended_ = true;
    glBindVertexArray(0);
}

// >>command buffers

std::shared_ptr<CommandQueue> Device::makeCommandQueue() {
    return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this()));
}

std::unique_ptr<CommandBuffer> CommandQueue::commandBuffer() {
    if (refused(GpuCreation::commandBuffer)) return nullptr;
    return std::unique_ptr<CommandBuffer>(new CommandBuffer(device_));
}

CommandBuffer::CommandBuffer(std::shared_ptr<Device> device) : device_(std::move(device)) {
    Device::State& s = *device_->state_;
    expectMainThread(s, "command buffer");
    // One time query can run at once: the buffer made last is the one timed.
    if (s.activeQuery) glEndQuery(GL_TIME_ELAPSED);
    if (!s.spareQueries.empty()) {
        query_ = s.spareQueries.back();
        s.spareQueries.pop_back();
    } else {
        glGenQueries(1, &query_);
    }
    glBeginQuery(GL_TIME_ELAPSED, query_);
    s.activeQuery = query_;
    begun_ = std::chrono::steady_clock::now();
}

CommandBuffer::~CommandBuffer() { commit(); }

std::unique_ptr<RenderPass> CommandBuffer::renderPass(Texture& target) {
    if (committed_ || refused(GpuCreation::renderPass)) return nullptr;
    const GLuint fbo = target.framebuffer();
    if (!fbo) return nullptr;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewport(0, 0, target.width(), target.height());
    target.touch();
    return std::unique_ptr<RenderPass>(new RenderPass(device_, target.width(), target.height()));
}

bool CommandBuffer::copy(const Texture& source, Texture& destination) {
    if (committed_ || source.width() != destination.width() || source.height() != destination.height()) return false;
    const GLuint from = source.framebuffer();
    const GLuint to = destination.framebuffer();
    if (!from || !to) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    destination.touch();
    glBlitFramebuffer(0, 0, source.width(), source.height(), 0, 0, source.width(), source.height(), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    return true;
}

bool CommandBuffer::copy(const Texture& source, Texture& destination, int x, int y) {
    if (committed_) return false;
    // The part of the source that lands inside the destination.
    const int left = std::max(0, -x), top = std::max(0, -y);
    const int right = std::min(source.width(), destination.width() - x);
    const int bottom = std::min(source.height(), destination.height() - y);
    if (left >= right || top >= bottom) return false;
    const GLuint from = source.framebuffer();
    const GLuint to = destination.framebuffer();
    if (!from || !to) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    destination.touch();
    glBlitFramebuffer(left, top, right, bottom, x + left, y + top, x + right, y + bottom, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    return true;
}

bool CommandBuffer::blitScaled(const Texture& source, Texture& destination) {
    if (committed_) return false;
    const GLuint from = source.framebuffer();
    const GLuint to = destination.framebuffer();
    if (!from || !to) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    destination.touch();
    glBlitFramebuffer(0, 0, source.width(), source.height(), 0, 0, destination.width(), destination.height(),
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    return true;
}

void CommandBuffer::present(WindowSurface& surface, const Texture& drawable) {
    if (!committed_) presents_.emplace_back(&surface, &drawable);
}

void CommandBuffer::addCompletedHandler(std::function<void(double gpuMilliseconds)> handler) {
    if (!committed_ && handler) handlers_.push_back(std::move(handler));
}

void CommandBuffer::commit() {
    if (committed_) return;
    committed_ = true;
    Device::State& s = *device_->state_;
    if (s.activeQuery == query_ && query_) {
        glEndQuery(GL_TIME_ELAPSED);
        s.activeQuery = 0;
    }
    for (auto& [surface, drawable] : presents_) surface->present(*drawable);
    presents_.clear();
    s.pending.push_back({query_, std::move(handlers_), begun_});
    glFlush();
}

// >>window surfaces

WindowSurface::WindowSurface(std::shared_ptr<Device> device, void* surface)
    : device_(std::move(device)), surface_(surface) {}

WindowSurface::~WindowSurface() {
    Device::State& s = *device_->state_;
    expectMainThread(s, "window surface release");
    if (s.currentSurface == surface_) s.makeCurrent(EGL_NO_SURFACE);
    eglDestroySurface(s.display, surface_);
}

int WindowSurface::width() const {
    EGLint value = 0;
    eglQuerySurface(device_->state_->display, surface_, EGL_WIDTH, &value);
    return value;
}

int WindowSurface::height() const {
    EGLint value = 0;
    eglQuerySurface(device_->state_->display, surface_, EGL_HEIGHT, &value);
    return value;
}

void WindowSurface::setSwapInterval(int interval) {
    Device::State& s = *device_->state_;
    if (s.makeCurrent(surface_)) eglSwapInterval(s.display, interval);
}

bool WindowSurface::present(const Texture& drawable) {
    Device::State& s = *device_->state_;
    const GLuint from = drawable.framebuffer();
    if (!from || !s.makeCurrent(surface_)) return false;
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The context's window draw buffer was set when it was first made
    // current, without any surface (front); window surfaces are double
    // buffered and show the back buffer on swap.
    glDrawBuffer(GL_BACK);
    const bool sameSize = w == drawable.width() && h == drawable.height();
    // Texel row 0 is the picture's top; the window's top is its last GL row.
    glBlitFramebuffer(0, 0, drawable.width(), drawable.height(), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    return eglSwapBuffers(s.display, surface_) == EGL_TRUE;
}

namespace {

// The configurations a window surface of this device can have, with the X
// visual each needs: those the context can draw with, for OpenGL windows.
std::vector<std::pair<EGLConfig, unsigned long>> windowConfigs(EGLDisplay display, EGLConfig contextConfig) {
    std::vector<std::pair<EGLConfig, unsigned long>> found;
    EGLint count = 0;
    if (!eglGetConfigs(display, nullptr, 0, &count) || count <= 0) return found;
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglGetConfigs(display, configs.data(), count, &count);
    configs.resize(std::size_t(std::max(count, 0)));
    for (EGLConfig config : configs) {
        if (contextConfig != EGL_NO_CONFIG_KHR && config != contextConfig) continue;
        EGLint visualId = 0, surfaceType = 0, renderable = 0;
        eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visualId);
        eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &surfaceType);
        eglGetConfigAttrib(display, config, EGL_RENDERABLE_TYPE, &renderable);
        if (visualId != 0 && (surfaceType & EGL_WINDOW_BIT) && (renderable & EGL_OPENGL_BIT))
            found.emplace_back(config, (unsigned long)visualId);
    }
    return found;
}

}  // namespace

std::vector<unsigned long> Device::windowVisuals() const {
    const State& s = *state_;
    std::vector<unsigned long> visuals;
    if (!s.xDisplay) return visuals;
    // Without alpha first: the picture is opaque.
    std::vector<std::pair<EGLint, unsigned long>> ranked;
    for (const auto& [config, visual] : windowConfigs(s.display, s.contextConfig)) {
        EGLint alpha = 0;
        eglGetConfigAttrib(s.display, config, EGL_ALPHA_SIZE, &alpha);
        ranked.emplace_back(alpha, visual);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (const auto& [alpha, visual] : ranked)
        if (std::find(visuals.begin(), visuals.end(), visual) == visuals.end()) visuals.push_back(visual);
    return visuals;
}

std::unique_ptr<WindowSurface> Device::makeWindowSurface(unsigned long window) {
    State& s = *state_;
    expectMainThread(s, "makeWindowSurface");
    if (!s.xDisplay || refused(GpuCreation::windowSurface)) return nullptr;
    const std::optional<unsigned long> visual = x11WindowVisual(s.xDisplay, window);
    if (!visual) return nullptr;
    EGLConfig chosen = nullptr;
    for (const auto& [config, configVisual] : windowConfigs(s.display, s.contextConfig)) {
        if (configVisual == *visual) {
            chosen = config;
            break;
        }
    }
    if (!chosen) return nullptr;
    // The platform call takes a pointer to the native Window, not the id.
    unsigned long nativeWindow = window;
    const EGLSurface surface = eglCreatePlatformWindowSurfaceEXT(s.display, chosen, &nativeWindow, nullptr);
    if (surface == EGL_NO_SURFACE) return nullptr;
    return std::unique_ptr<WindowSurface>(new WindowSurface(shared_from_this(), surface));
}

std::unique_ptr<WindowSurface> Device::makeWaylandSurface(void* eglWindow) {
    State& s = *state_;
    expectMainThread(s, "makeWaylandSurface");
    if (!s.waylandDisplay || !eglWindow || refused(GpuCreation::windowSurface)) return nullptr;
    EGLint count = 0;
    if (!eglGetConfigs(s.display, nullptr, 0, &count) || count <= 0) return nullptr;
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglGetConfigs(s.display, configs.data(), count, &count);
    // The picture is opaque: a configuration without alpha tells the
    // compositor so, and it need not blend what lies below.
    EGLConfig chosen = nullptr;
    EGLint chosenAlpha = 0;
    for (EGLConfig config : configs) {
        if (s.contextConfig != EGL_NO_CONFIG_KHR && config != s.contextConfig) continue;
        EGLint surfaceType = 0, renderable = 0, red = 0, green = 0, blue = 0, alpha = 0;
        eglGetConfigAttrib(s.display, config, EGL_SURFACE_TYPE, &surfaceType);
        eglGetConfigAttrib(s.display, config, EGL_RENDERABLE_TYPE, &renderable);
        eglGetConfigAttrib(s.display, config, EGL_RED_SIZE, &red);
        eglGetConfigAttrib(s.display, config, EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(s.display, config, EGL_BLUE_SIZE, &blue);
        eglGetConfigAttrib(s.display, config, EGL_ALPHA_SIZE, &alpha);
        if (!(surfaceType & EGL_WINDOW_BIT) || !(renderable & EGL_OPENGL_BIT) || red != 8 || green != 8 || blue != 8)
            continue;
        if (!chosen || (chosenAlpha > 0 && alpha == 0)) {
            chosen = config;
            chosenAlpha = alpha;
        }
    }
    if (!chosen) return nullptr;
    const EGLSurface surface = eglCreatePlatformWindowSurfaceEXT(s.display, chosen, eglWindow, nullptr);
    if (surface == EGL_NO_SURFACE) return nullptr;
    return std::unique_ptr<WindowSurface>(new WindowSurface(shared_from_this(), surface));
}

}  // namespace orielux
