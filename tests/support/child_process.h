// SPDX-License-Identifier: MIT
#pragma once
// Test support: the real orielux program (and Xvfb) run as child processes,
// their output captured in files, their end awaited with a timeout.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orielux::testing_support {

// How long a test waits for what should come at once or soon (a child's
// end, a window, a picture on screen): long enough that only a hang runs
// past it on a machine however busy, so that no verdict depends on the
// machine's speed or load. How soon these things happen is measured by the
// benchmarks (bench/bench_live.cpp, bench/bench_host.cpp), never asserted.
inline constexpr double kHangSeconds = 90;

// The orielux program built with these tests.
std::string orieluxPath();

// A fresh empty directory under the system's temporary directory, removed
// with its contents when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a directory, sorted, without . and ..
std::vector<std::string> listDirectory(const std::string& path);

struct ChildExit {
    bool exited = false;  // ended by exit(): status holds its exit status
    int status = -1;
    int signal = 0;  // the signal that ended it otherwise
};

struct ChildOptions {
    std::vector<std::pair<std::string, std::string>> setEnvironment;
    std::vector<std::string> unsetEnvironment;
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    int extraFd = -1;  // kept open in the child under the same number
};

class ChildProcess {
public:
    // Starts program with args (args[0] is the program's path).
    explicit ChildProcess(const std::vector<std::string>& args, const ChildOptions& options = {});
    ~ChildProcess();  // kills and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The child's end, or nullopt when it is still running after timeoutSeconds.
    std::optional<ChildExit> wait(double timeoutSeconds);
    bool running();
    void signal(int number);

private:
    pid_t pid_ = -1;
    std::optional<ChildExit> exit_;
};

// Runs the command to its end (at most timeoutSeconds, else killed).
struct RunResult {
    ChildExit exit;
    bool timedOut = false;
    std::string out;  // standard output
    std::string err;  // standard error
};
RunResult runToEnd(const std::vector<std::string>& args, double timeoutSeconds,
                   std::vector<std::pair<std::string, std::string>> environment = {});

// Seconds of the monotonic clock.
double monotonicNow();

}  // namespace orielux::testing_support
