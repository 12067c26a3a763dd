// SPDX-License-Identifier: MIT
#include "app/output_file.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "draw/png.h"

namespace orielux {
namespace {

// The temporary being written, for the signal handler: only
// async-signal-safe calls there.
char gTemporary[4096];

void removeTemporaryAndStop(int signal) {
    if (gTemporary[0]) unlink(gTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void removeOnStopSignals(const std::string& path) {
    if (path.size() >= sizeof gTemporary) return;
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = removeTemporaryAndStop;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
        return true;
    }();
    (void)installed;
    std::memcpy(gTemporary, path.c_str(), path.size() + 1);
}

void forgetTemporary() { gTemporary[0] = '\0'; }

}  // namespace

std::optional<OutputFile> OutputFile::open(const std::string& path, std::string& reason) {
    // Known to the handler before it exists: a signal that comes as it is
    // made still finds it.
    if (auto temporary = FileReplacement::temporaryFor(path)) removeOnStopSignals(*temporary);
    auto replacement = FileReplacement::open(path, reason);
    if (!replacement) {
        forgetTemporary();
        return std::nullopt;
    }
    return OutputFile(std::move(*replacement));
}

OutputFile::~OutputFile() {
    if (!replacement_.temporaryPath().empty()) forgetTemporary();
}

bool OutputFile::commit(std::string& reason) {
    const bool done = replacement_.commit(reason);
    forgetTemporary();
    return done;
}

bool writePngInto(OutputFile& out, const RgbaImage& image, std::string& reason) {
    return writePng(image, out.file(), &reason) && out.commit(reason);
}

bool writePngFile(const RgbaImage& image, const std::string& path, std::string& reason) {
    auto out = OutputFile::open(path, reason);
    return out && writePngInto(*out, image, reason);
}

}  // namespace orielux
