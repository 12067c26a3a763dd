// SPDX-License-Identifier: MIT
#include "support/sway.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orielux::testing_support {
namespace {

// Runs a sway process in a temporary directory and drives it through swaymsg, grim and wtype, each
// started with the environment from clientEnvironment(). start() writes the configuration,
// launches the process (as nobody when the caller is root) and polls the directory until the
// Wayland and IPC sockets have both appeared; the other methods rely on the names found then.
// Screenshots arrive as PPM bytes on grim's standard output and go through parsePpm. The lasting
// keyboard is a second child process, which the destructor ends before the compositor.
constexpr uid_t kNobody = 65534;

bool installed(const char* path) { return access(path, X_OK) == 0; }

// A binary PPM (P6) as grim writes it.
std::optional<Capture> parsePpm(const std::string& bytes) {
    std::size_t at = 0;
    // Past the end of the input this gives an empty string, which atoi turns into 0, so a header
    // cut short is refused by the checks below. It stops on the white space after a word without
    // consuming it.
    const auto token = [&]() -> std::string {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        std::string text;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) text += bytes[at++];
        return text;
    };
    if (token() != "P6") return std::nullopt;
    Capture capture;
    capture.width = std::atoi(token().c_str());
    capture.height = std::atoi(token().c_str());
    // A maximum of 255 means one byte per sample, which the three bytes per pixel below rely on.
    if (std::atoi(token().c_str()) != 255 || capture.width <= 0 || capture.height <= 0) return std::nullopt;
    ++at;  // the one white space after the header
    const std::size_t count = std::size_t(capture.width) * std::size_t(capture.height);
    // A 640 x 400 picture needs 768000 bytes after its header.
    if (bytes.size() < at + 3 * count) return std::nullopt;
    capture.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = [&](std::size_t k) {
            return std::uint32_t(static_cast<unsigned char>(bytes[at + 3 * i + k]));
        };
        // Red goes highest: the bytes ff 80 00 become 0xff8000, the layout Capture::brightness
        // reads.
        capture.pixels[i] = byte(0) << 16 | byte(1) << 8 | byte(2);
    }
    return capture;
}

}  // namespace

std::unique_ptr<HeadlessSway> HeadlessSway::start(std::string& reason) {
    if (!installed("/usr/bin/sway") || !installed("/usr/bin/swaymsg") || !installed("/usr/bin/grim")) {
        reason = "sway or grim is not installed (scripts/setup installs them)";
        return nullptr;
    }
    std::unique_ptr<HeadlessSway> sway(new HeadlessSway());
    char name[] = "/tmp/orielux-sway-XXXXXX";
    if (!mkdtemp(name)) {
        reason = "cannot make a runtime directory";
        return nullptr;
    }
    // From here on the destructor removes the directory, so the early returns below need no
    // clean-up of their own.
    sway->directory_ = name;
    const bool root = geteuid() == 0;
    {
        // The inner block closes the file, and so writes it out, before sway reads it.
        std::ofstream config(sway->directory_ + "/config");
        config << "xwayland disable\n"
                  "default_border none\n"
                  "output HEADLESS-1 resolution 640x400\n";
        // Sizes are set ahead for the first three outputs addOutput can make; HEADLESS-5 and later
        // have none here.
        for (int i = 2; i <= 4; ++i) config << "output HEADLESS-" << i << " resolution 480x300\n";
    }
    // Root still owns the file after the directory is handed over, so nobody must be able to read
    // it whatever the umask.
    chmod((sway->directory_ + "/config").c_str(), 0644);
    if (root && chown(name, kNobody, kNobody) != 0) {
        reason = "cannot give the runtime directory to nobody";
        return nullptr;
    }
    chmod(name, 0700);

    std::vector<std::string> args;
    if (root) {
        if (!installed("/usr/bin/setpriv")) {
            reason = "sway refuses root, and setpriv is missing to run it as nobody";
            return nullptr;
        }
        // setpriv replaces itself with sway, so the child's pid is sway's own and signals reach
        // it. The ids must match kNobody, the directory's owner.
        args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    args.insert(args.end(), {"/usr/bin/sway", "-c", sway->directory_ + "/config"});
    ChildOptions options;
    options.setEnvironment = {{"XDG_RUNTIME_DIR", sway->directory_},
                              {"WLR_BACKENDS", "headless"},
                              {"WLR_RENDERER", "pixman"},
                              {"WLR_LIBINPUT_NO_DEVICES", "1"}};
    options.unsetEnvironment = {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "WAYLAND_SOCKET"};
    options.stderrPath = "/dev/null";
    sway->sway_ = std::make_unique<ChildProcess>(args, options);

    // Ready once both its sockets are there.
    const double deadline = monotonicNow() + kHangSeconds;
    // A sway that exits early ends the wait at once instead of using up the whole deadline.
    while (monotonicNow() < deadline && sway->sway_->running()) {
        for (const auto& entry : listDirectory(sway->directory_)) {
            // The socket wayland-1 has a wayland-1.lock beside it, which is no socket. Clients
            // look the bare name up in XDG_RUNTIME_DIR, while SWAYSOCK needs the full path.
            if (entry.starts_with("wayland-") && !entry.ends_with(".lock")) sway->socket_ = entry;
            if (entry.starts_with("sway-ipc.")) sway->ipc_ = sway->directory_ + "/" + entry;
        }
        if (!sway->socket_.empty() && !sway->ipc_.empty()) break;
        usleep(20000);
    }
    if (sway->socket_.empty() || sway->ipc_.empty()) {
        reason = "sway did not start";
        return nullptr;
    }
    return sway;
}

HeadlessSway::~HeadlessSway() {
    keyboard_.reset();
    if (sway_) {
        sway_->signal(SIGTERM);
        if (!sway_->wait(5)) sway_.reset();  // the destructor kills it
    }
    std::error_code ignored;
    // With an error code the removal does not throw on a file system error, which would end the
    // process from a destructor.
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::pair<std::string, std::string>> HeadlessSway::clientEnvironment() const {
    return {{"XDG_RUNTIME_DIR", directory_}, {"WAYLAND_DISPLAY", socket_}, {"SWAYSOCK", ipc_}};
}

bool HeadlessSway::command(const std::string& text) {
    const RunResult result = runToEnd({"/usr/bin/swaymsg", text}, kHangSeconds, clientEnvironment());
    return result.exit.exited && result.exit.status == 0;
}

std::optional<std::string> HeadlessSway::addOutput() {
    if (!command("create_output")) return std::nullopt;
    // The name is worked out from this count, not asked of sway, so it holds only while outputs
    // are created through this method alone.
    outputsAdded_ += 1;
    return "HEADLESS-" + std::to_string(1 + outputsAdded_);
}

std::optional<Capture> HeadlessSway::screenshot(const std::string& output) {
    const RunResult result =
        runToEnd({"/usr/bin/grim", "-t", "ppm", "-o", output, "-"}, kHangSeconds, clientEnvironment());
    if (!result.exit.exited || result.exit.status != 0) return std::nullopt;
    return parsePpm(result.out);
}

bool HeadlessSway::attachKeyboard() {
    if (!installed("/usr/bin/wtype")) return false;
    // A keyboard that types one letter in ten minutes: until then the seat has it.
    ChildOptions options;
    options.setEnvironment = clientEnvironment();
    keyboard_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/wtype", "-s", "600000", "x"}, options);
    // The seat has it once sway lists it among its inputs; a client started
    // before that would get no keyboard.
    for (const double deadline = monotonicNow() + kHangSeconds; monotonicNow() < deadline && keyboard_->running();) {
        const RunResult inputs =
            runToEnd({"/usr/bin/swaymsg", "-r", "-t", "get_inputs"}, kHangSeconds, clientEnvironment());
        // The quotes match the word as a whole JSON value, not as part of a longer device name.
        if (inputs.out.find("\"keyboard\"") != std::string::npos) return true;
        usleep(20000);
    }
    return false;
}

bool HeadlessSway::pressKey(const std::string& text) {
    if (!installed("/usr/bin/wtype")) return false;
    const RunResult result = runToEnd({"/usr/bin/wtype", text}, kHangSeconds, clientEnvironment());
    return result.exit.exited && result.exit.status == 0;
}

void HeadlessSway::kill() {
    // sway_ and the paths stay set, so the destructor still waits for the process and removes the
    // directory.
    if (sway_) sway_->signal(SIGKILL);
}

}  // namespace orielux::testing_support
