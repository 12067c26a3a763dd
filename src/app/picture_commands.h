// SPDX-License-Identifier: MIT
#pragma once
// Stills and clips rendered off screen, through the same views, pictures and
// scene as the live saver, with a scene that does its work at once
// (SceneExecutor::atOnce) and a fixed time step: the same seed and arguments
// give the same frames.

#include "app/settings.h"

namespace orielux {

// `orielux still`: one frame at cycle time config.at, curtain fully open, as PNG.
int runStill(const Settings& settings);

// `orielux record`: config.seconds of frames from cycle time config.from at
// config.fps, as YUV4MPEG2 (a .y4m file, or standard output for "-") or as
// numbered PNG files in a directory.
int runRecord(const Settings& settings);

}  // namespace orielux
