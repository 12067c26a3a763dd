// SPDX-License-Identifier: MIT
#include "host/connection_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orielux {
namespace {

// Returns when wake becomes readable; ends the process when the peer hangs up.
void watch(int connection, int wake, const char* farewell) {
    pollfd watched[2] = {{connection, POLLRDHUP, 0}, {wake, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents) return;
        if (watched[0].revents & POLLNVAL) return;
        if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) endForGoneServer(farewell);
    }
}

}  // namespace

void endForGoneServer(const char* farewell) {
    // The watch and the main thread may both see the end. The first to come
    // says the one line and ends the process; the other waits for that end,
    // so that it cannot end the process before the line is written.
    static std::atomic_flag ending;
    if (ending.test_and_set())
        for (;;) pause();
    if (farewell) {
        std::size_t length = 0;
        while (farewell[length]) ++length;
        while (write(STDERR_FILENO, farewell, length) < 0 && errno == EINTR) {}
    }
    _exit(0);
}

ConnectionWatch::ConnectionWatch(int connection, const char* farewell) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) return;
    wake_ = wake[1];
    watcher_ = std::thread([connection, wake = wake[0], farewell] {
        watch(connection, wake, farewell);
        close(wake);
    });
}

ConnectionWatch::~ConnectionWatch() {
    if (!watcher_.joinable()) return;
    const char stop = 0;
    while (write(wake_, &stop, 1) < 0 && errno == EINTR) {}
    watcher_.join();
    close(wake_);
}

}  // namespace orielux
