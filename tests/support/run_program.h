// SPDX-License-Identifier: MIT
#pragma once
// Runs a program for a test, with its own environment changes, and collects
// its exit status and what it wrote; and an Xvfb server of its own for the
// tests that need an X display.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace orielux::test {

struct ProgramResult {
    int status = -1;  // the exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    std::string out, err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A started program; wait() collects it, stop() sends SIGTERM first.
class Program {
public:
    // environment: (name, value) to set; a value of nullopt unsets the name.
    Program(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::optional<std::string>>>& environment = {}) {
        char outName[] = "/tmp/orielux-test-out-XXXXXX";
        char errName[] = "/tmp/orielux-test-err-XXXXXX";
        const int out = mkstemp(outName), err = mkstemp(errName);
        outPath_ = outName;
        errPath_ = errName;
        // Everything the child needs is made before the fork: the test
        // process has threads, and the child may only exec.
        std::vector<std::string> entries;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const auto& change : environment) replaced = replaced || change.first == name;
            if (!replaced) entries.push_back(text);
        }
        for (const auto& [name, value] : environment)
            if (value) entries.push_back(name + "=" + *value);
        std::vector<char*> envp, args;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int null = open("/dev/null", O_RDONLY);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(null, 0);
            dup2(out, 1);
            dup2(err, 2);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(null);
        close(out);
        close(err);
    }
    ~Program() {
        if (pid_ > 0 && !collected_) stop();
        unlink(outPath_.c_str());
        unlink(errPath_.c_str());
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // Waits up to `seconds`; a program still running then is killed.
    ProgramResult wait(double seconds = 120) {
        ProgramResult result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (std::chrono::steady_clock::now() > deadline) {
                result.timedOut = true;
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        collected_ = true;
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        result.out = slurp(outPath_);
        result.err = slurp(errPath_);
        return result;
    }

    ProgramResult stop(double seconds = 30) {
        kill(pid_, SIGTERM);
        return wait(seconds);
    }

    bool running() {
        int status = 0;
        return !collected_ && waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
    bool collected_ = false;
    std::string outPath_, errPath_;
};

inline ProgramResult runProgram(const std::vector<std::string>& argv,
                                const std::vector<std::pair<std::string, std::optional<std::string>>>& environment = {},
                                double seconds = 120) {
    Program program(argv, environment);
    return program.wait(seconds);
}

// An Xvfb server on a display number it picks itself; display() is empty
// when none could be started (no Xvfb on the machine).
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const int null = open("/dev/null", O_RDWR);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x400x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(null);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The lines of a text, without their line ends.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace orielux::test
