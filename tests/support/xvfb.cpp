// SPDX-License-Identifier: MIT
#include "support/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace orielux::testing_support {
namespace {

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(const std::string& screen, std::string& reason) {
    const std::string program = findProgram("Xvfb");
    if (program.empty()) {
        reason = "Xvfb is not installed (scripts/setup installs it)";
        return nullptr;
    }
    int channel[2];
    if (pipe(channel) != 0) {
        reason = "no pipe for Xvfb";
        return nullptr;
    }
    // -displayfd: the server takes the first free display number and writes
    // it to the pipe once it accepts connections.
    ChildOptions options;
    options.extraFd = channel[1];
    std::unique_ptr<Xvfb> server(new Xvfb());
    server->server_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{program, "-displayfd", std::to_string(channel[1]),
                                                                "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                                       options);
    close(channel[1]);
    std::string number;
    const double deadline = monotonicNow() + kHangSeconds;
    while (monotonicNow() < deadline) {
        pollfd ready{channel[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            if (!server->server_->running()) break;
            continue;
        }
        char c = 0;
        if (read(channel[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(channel[0]);
    if (number.empty()) {
        reason = "Xvfb did not start";
        return nullptr;
    }
    server->display_ = ":" + number;
    return server;
}

Xvfb::~Xvfb() {
    server_->signal(SIGTERM);
    server_->wait(5);
}

std::unique_ptr<WindowManager> WindowManager::start(const std::string& display, std::string& reason) {
    const std::string program = findProgram("openbox");
    if (program.empty()) {
        reason = "openbox is not installed (scripts/setup installs it)";
        return nullptr;
    }
    ChildOptions options;
    options.setEnvironment = {{"DISPLAY", display}};
    std::unique_ptr<WindowManager> manager(new WindowManager());
    manager->process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program, "--sm-disable"}, options);
    return manager;
}

WindowManager::~WindowManager() {
    process_->signal(SIGTERM);
    process_->wait(5);
}

}  // namespace orielux::testing_support
