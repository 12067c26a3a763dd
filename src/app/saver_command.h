// SPDX-License-Identifier: MIT
#pragma once
// The live saver: in a window of its own, in full-screen windows on every
// monitor, or in a window the host hands over (-window-id, -root).

#include "app/settings.h"

namespace orielux {

// Returns the exit status: 0 when the saver was asked to end, 1 after one
// line on stderr when it cannot start.
int runSaver(const Settings& settings);

}  // namespace orielux
