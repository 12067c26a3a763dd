// SPDX-License-Identifier: MIT
#include "app/picture_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/output_file.h"
#include "app/real_sun.h"
#include "base/random_seed.h"
#include "draw/png.h"
#include "host/offscreen_output.h"
#include "host/picture_registry.h"
#include "host/shared_picture.h"
#include "host/view.h"

namespace orielux {
namespace {

// The opening fade lasts 2.5 s from the first design; frames are taken from
// this long after the scene starts, fully open.
constexpr double kOpenAfter = 3.0;
constexpr double kWarmUpStep = 0.1;

int fail(const std::string& message) {
    std::fprintf(stderr, "orielux: %s\n", message.c_str());
    return 1;
}

struct OffscreenRun {
    std::shared_ptr<Device> device;
    std::shared_ptr<SaverView> view;
};

// A headless view whose scene shows cycle time firstCycleTime at media time
// kOpenAfter, its first design painted and its light sampled.
std::optional<OffscreenRun> startRun(const Settings& settings, double firstCycleTime, std::string& error) {
    const Config& config = settings.options;
    OffscreenRun run;
    run.device = Device::headless();
    if (!run.device) {
        error = "no OpenGL 3.3 through EGL (is Mesa installed?)";
        return std::nullopt;
    }
    PictureSettings pictures = pictureSettings(settings, firstCycleTime - kOpenAfter);
    pictures.seed = config.seed ? *config.seed : randomSeed();
    pictures.scene.synchronous = true;
    if (pictures.scene.realSun) {
        // The first frame (at media time kOpenAfter) shows --date, else now.
        double start = systemUnixTime();
        if (config.date) {
            const auto local = unixTimeOfLocal(*config.date);
            if (!local) {
                error = "--date: the local time cannot be read in this time zone";
                return std::nullopt;
            }
            start = *local;
        }
        pictures.scene.realSun->unixTimeAt = [start](double now) { return start + now - kOpenAfter; };
    }

    const double scale = config.scale.value_or(1);
    // A still or a clip holds no frame rate: auto quality is full.
    ViewOptions options;
    options.quality = config.quality.value_or(0);
    options.maxFps = config.fps;
    run.view =
        SaverView::create(std::make_unique<OffscreenOutput>(Size{config.size->width, config.size->height}, scale),
                          PictureRegistry::create(run.device, pictures), options);
    run.view->startAnimation();
    if (!run.view->picture()) {
        error = "cannot set up the GPU picture (shader program or textures)";
        return std::nullopt;
    }
    OrieluxScene& scene = run.view->picture()->scene();
    for (double now = 0; now < kOpenAfter - 1e-9; now += kWarmUpStep) scene.tick(now);
    return run;
}

std::optional<RgbaImage> frameAt(OffscreenRun& run, double now) {
    run.view->animateOneFrame(now);
    const auto& drawable = run.view->lastDrawable();
    if (!drawable) return std::nullopt;
    RgbaImage image;
    image.width = drawable->width();
    image.height = drawable->height();
    const std::vector<std::uint8_t> bytes = drawable->readBytes();
    image.bytes.assign(bytes.begin(), bytes.end());
    run.device->poll();
    if (image.bytes.size() != image.stride() * std::size_t(image.height)) return std::nullopt;
    return image;
}

// YUV4MPEG2 with 4:4:4 planes, studio-range BT.601.
class Y4mWriter {
public:
    Y4mWriter(std::FILE* file, int width, int height, int fps) : file_(file), width_(width), height_(height) {
        std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C444\n", width, height, fps);
        planes_.resize(std::size_t(width) * std::size_t(height) * 3);
    }

    // image must be of the stream's size.
    bool write(const RgbaImage& image) {
        if (image.width != width_ || image.height != height_) return false;
        const std::size_t n = std::size_t(width_) * std::size_t(height_);
        for (std::size_t i = 0; i < n; ++i) {
            const double r = image.bytes[4 * i] / 255.0, g = image.bytes[4 * i + 1] / 255.0,
                         b = image.bytes[4 * i + 2] / 255.0;
            planes_[i] = byte(16 + 65.481 * r + 128.553 * g + 24.966 * b);
            planes_[n + i] = byte(128 - 37.797 * r - 74.203 * g + 112.0 * b);
            planes_[2 * n + i] = byte(128 + 112.0 * r - 93.786 * g - 18.214 * b);
        }
        if (std::fputs("FRAME\n", file_) < 0) return false;
        return std::fwrite(planes_.data(), 1, planes_.size(), file_) == planes_.size();
    }

private:
    static std::uint8_t byte(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }
    std::FILE* file_;
    int width_, height_;
    std::vector<std::uint8_t> planes_;
};

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The same in any case of letters: "clip.Y4M" is a clip.
bool endsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), text.end() - std::ptrdiff_t(tail.size()), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int runStill(const Settings& settings) {
    const Config& config = settings.options;
    std::FILE* stream = nullptr;
    if (config.out == "-") {
        // As for a clip: the picture keeps the real standard output to
        // itself; anything else written there goes to stderr.
        std::fflush(stdout);
        const int fd = dup(STDOUT_FILENO);
        if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(stream = fdopen(fd, "wb")))
            return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    // The file is opened first: one that cannot be written is said at
    // once, and while the still is rendered its temporary is there to go
    // if a signal stops the process.
    std::string reason;
    std::optional<OutputFile> out = stream ? std::nullopt : OutputFile::open(config.out, reason);
    if (!stream && !out) return fail("cannot write " + config.out + ": " + reason);
    std::string error;
    auto run = startRun(settings, config.at, error);
    if (!run) return fail(error);
    auto image = frameAt(*run, kOpenAfter);
    if (!image) return fail("the frame could not be rendered");
    if (stream) {
        const bool written = writePng(*image, stream, &reason);
        if (std::fclose(stream) != 0 && written) reason = std::strerror(errno);
        else if (written) return 0;
        return fail("cannot write to standard output: " + reason);
    }
    if (!writePngInto(*out, *image, reason)) return fail("cannot write " + config.out + ": " + reason);
    return 0;
}

int runRecord(const Settings& settings) {
    const Config& config = settings.options;
    enum class Sink { stream, file, directory } sink;
    if (config.out == "-") sink = Sink::stream;
    else if (endsWithNoCase(config.out, ".y4m")) sink = Sink::file;
    else if (isDirectory(config.out) || endsWith(config.out, "/")) sink = Sink::directory;
    else return fail("--out " + config.out + ": give a .y4m file, an existing directory or - for standard output");

    std::FILE* video = nullptr;
    if (sink == Sink::stream) {
        // The video keeps the real standard output to itself from the start;
        // anything else written there (the glass painter's step timing) goes
        // to stderr.
        std::fflush(stdout);
        const int fd = dup(STDOUT_FILENO);
        if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(video = fdopen(fd, "wb")))
            return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    }

    std::string error;
    auto run = startRun(settings, config.from, error);
    if (!run) return fail(error);

    const long frames = std::max(1L, std::lround(config.seconds * config.fps));

    std::FILE* file = nullptr;
    std::string reason;
    std::optional<OutputFile> clip = sink == Sink::file ? OutputFile::open(config.out, reason) : std::nullopt;
    if (sink == Sink::stream) {
        file = video;
    } else if (sink == Sink::file) {
        if (!clip) return fail("cannot write " + config.out + ": " + reason);
        file = clip->file();
    } else if (!isDirectory(config.out) && mkdir(config.out.c_str(), 0777) != 0) {
        return fail("cannot make the directory " + config.out + ": " + std::strerror(errno));
    }
    const bool progress = isatty(STDERR_FILENO);
    auto abandon = [&](const std::string& message) {
        if (progress) std::fputc('\n', stderr);  // off the progress bar's line
        clip.reset();                            // what was written of the clip goes
        return fail(message);
    };

    // The stream takes the size of the frames (the view's pixel size).
    std::optional<Y4mWriter> writer;
    for (long i = 0; i < frames; ++i) {
        auto image = frameAt(*run, kOpenAfter + double(i) / config.fps);
        if (!image) return abandon("frame " + std::to_string(i) + " could not be rendered");
        if (file) {
            if (!writer) writer.emplace(file, image->width, image->height, config.fps);
            if (!writer->write(*image)) return abandon("cannot write " + config.out + ": " + std::strerror(errno));
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "frame%05ld.png", i);
            std::string path = config.out;
            if (!endsWith(path, "/")) path += '/';
            path += name;
            std::string reason;
            if (!writePngFile(*image, path, reason)) return abandon("cannot write " + path + ": " + reason);
        }
        if (progress)
            std::fprintf(stderr, "\rrecording %3ld%% (%ld of %ld frames)", (i + 1) * 100 / frames, i + 1, frames);
    }
    if (progress) std::fputc('\n', stderr);
    if (sink == Sink::stream) {
        if (std::fclose(file) != 0)
            return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    } else if (sink == Sink::file) {
        if (!clip->commit(reason)) return fail("cannot write " + config.out + ": " + reason);
    }
    return 0;
}

}  // namespace orielux
