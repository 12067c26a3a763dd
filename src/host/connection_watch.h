// SPDX-License-Identifier: MIT
#pragma once
// Ends the process at once with status 0 when the display server closes
// its connection (the server ended, or the user logged out), whatever the
// main thread is doing: there is nothing left to draw on. It says so in one
// line on standard error first. The status stays 0: the saver did not fail,
// and a host such as xscreensaver would take another as a hack to restart. Client libraries
// notice only at their next read, and presenting on a connection that has
// gone may not come back soon (a software swap keeps cutting the frame into
// requests the dead connection never takes).
//
// Threads: made and destroyed on the main thread; the watch itself runs on
// a thread of its own that only polls the connection.

#include <thread>

namespace orielux {

class ConnectionWatch {
public:
    // Starts watching the connection's file descriptor; a watch that cannot
    // start (no pipe to stop it with) does nothing. farewell: the line said
    // on standard error as the process ends (a string that lives as long as
    // the process, newline included).
    ConnectionWatch(int connection, const char* farewell);
    // Stops the watch (the connection is about to be closed by its owner).
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

private:
    std::thread watcher_;
    int wake_ = -1;  // writing to it stops the watcher
};

// Says the farewell (as above) and ends the process with status 0; only
// async-signal-safe calls, so that an error handler may call it too.
[[noreturn]] void endForGoneServer(const char* farewell);

}  // namespace orielux
