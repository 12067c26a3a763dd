// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <unistd.h>

#include <csignal>
#include <ctime>
#include <initializer_list>

namespace orielux {
namespace {

void stopNow(int) { _exit(0); }

}  // namespace

double steadySeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = stopNow;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace orielux
