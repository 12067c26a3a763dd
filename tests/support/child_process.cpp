// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

// Runs programs as child processes for tests, with standard output and error sent to files and the
// end awaited by polling against a monotonic deadline. The constructor forks and executes, wait()
// reaps the child and stores its end in exit_, and the destructor kills a child whose end has not
// been recorded. runToEnd() joins these steps with a temporary directory that holds the two output
// files until they have been read back.
extern "C" char** environ;

namespace orielux::testing_support {

std::string orieluxPath() { return ORIELUX_PROGRAM; }

double monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 250000000 ns give 5.25. Only differences between two readings mean anything, and
    // changes to the wall clock don't disturb them.
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

TemporaryDirectory::TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base && *base ? base : "/tmp";
    pattern += "/orielux-test-XXXXXX";
    // mkdtemp writes the final name over the X characters in place. On failure path_ stays empty,
    // and the destructor then removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

namespace {

// Works depth first, because rmdir only removes an empty directory.
void removeTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            // A symbolic link to a directory is not DT_DIR, so the link is unlinked and its target
            // is left alone.
            if (entry->d_type == DT_DIR) {
                // Without owner permissions a directory could be neither listed nor emptied.
                chmod(child.c_str(), 0700);
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

}  // namespace

TemporaryDirectory::~TemporaryDirectory() {
    if (!path_.empty()) removeTree(path_);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that can't be opened gives an empty string, not an error.
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order, so sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ChildOptions& options) {
    // Everything the child needs is built here: after fork in a process with
    // threads (the GPU driver's), the child may only make async-signal-safe calls.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Names about to be set are dropped too, so none appears twice: with A=1 inherited and A
        // set to 2, only A=2 is passed on. A name in both lists ends up set.
        const bool replaced = std::find(options.unsetEnvironment.begin(), options.unsetEnvironment.end(), name) !=
                                  options.unsetEnvironment.end() ||
                              std::any_of(options.setEnvironment.begin(), options.setEnvironment.end(),
                                          [&](const auto& pair) { return pair.first == name; });
        if (!replaced) environment.push_back(text);
    }
    for (const auto& [name, value] : options.setEnvironment) environment.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // These pointers borrow from args and environment, so neither may change from here until
    // execve.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_ = fork();
    // The parent leaves here, also when fork fails: pid_ is then -1, which the other methods take
    // as no child to signal or reap.
    if (pid_ != 0) return;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers copied from the parent. A failed execve ends
    // with the same status, 127.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != options.extraFd) close(fd);
    // Clears close-on-exec, which would otherwise close the descriptor at execve.
    if (options.extraFd >= 0) fcntl(options.extraFd, F_SETFD, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exit_) {
        kill(pid_, SIGKILL);
        wait(5);
    }
}

std::optional<ChildExit> ChildProcess::wait(double timeoutSeconds) {
    // A child can be reaped only once, so later calls return the stored result.
    if (exit_ || pid_ <= 0) return exit_;
    const double deadline = monotonicNow() + timeoutSeconds;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. Polling comes before the deadline check, so a
        // timeout of 0 still looks once, as running() needs.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ChildExit result;
            result.exited = WIFEXITED(status);
            if (result.exited) result.status = WEXITSTATUS(status);
            else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
            exit_ = result;
            return exit_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (monotonicNow() >= deadline) return std::nullopt;
        usleep(10000);
    }
}

bool ChildProcess::running() { return !wait(0); }

void ChildProcess::signal(int number) {
    // Once reaped, the pid may belong to another process, hence the check of exit_.
    if (pid_ > 0 && !exit_) kill(pid_, number);
}

RunResult runToEnd(const std::vector<std::string>& args, double timeoutSeconds,
                   std::vector<std::pair<std::string, std::string>> environment) {
    TemporaryDirectory directory;
    ChildOptions options;
    options.setEnvironment = std::move(environment);
    options.stdoutPath = directory.file("stdout");
    options.stderrPath = directory.file("stderr");
    RunResult result;
    {
        // The inner scope ends the child before its output is read, so a timed-out run still
        // returns what was written.
        ChildProcess child(args, options);
        auto exit = child.wait(timeoutSeconds);
        if (exit) result.exit = *exit;
        else result.timedOut = true;
    }
    result.out = readFile(options.stdoutPath);
    result.err = readFile(options.stderrPath);
    return result;
}

}  // namespace orielux::testing_support
