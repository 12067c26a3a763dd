// SPDX-License-Identifier: MIT
#pragma once
// The saver process's clock and its stopping signals.

namespace orielux {

// The steady clock the loops pace frames by, in seconds (CLOCK_MONOTONIC).
double steadySeconds();

// SIGTERM (what xscreensaver sends), SIGINT and SIGHUP end the process at
// once with status 0.
void installStopSignals();

}  // namespace orielux
