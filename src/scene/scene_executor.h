// SPDX-License-Identifier: MIT
#pragma once
// Where a scene's work runs: the paintings of its designs, its air-light
// samples, and the results on their way back to the main thread. A scene is
// made with one (SceneSettings::executor) and calls paint and sampleAir on
// the main thread only; the tasks call toMain from wherever they run. Two
// are at hand: the process's queues, for a live picture, and one that runs
// every task at once on the calling thread, for tests, stills and clips. A
// test may make its own.

#include "base/queue.h"

namespace orielux {

class SceneExecutor {
public:
    virtual ~SceneExecutor() = default;

    // Whether every task runs on the calling thread before the call that
    // posts it returns. A scene whose work runs at once paints no quick
    // first picture (the full one is there as soon) and takes every air-light
    // sample inline.
    virtual bool runsAtOnce() const = 0;
    // A design's painting: on a worker below the frames' priority, or at once.
    virtual void paint(Task task) = 0;
    // Air-light samples: on a worker lower still, or at once.
    virtual void sampleAir(Task task) = 0;
    // A result for the main thread: run there in posting order at the next
    // drain of the main queue, or at once. From any thread.
    virtual void toMain(Task task) = 0;

    // The process's queues: preparationQueue(), airLightQueue(),
    // mainQueue(). Lives as long as the process.
    static SceneExecutor& workerPools();
    // Runs every task at once on the calling thread. Lives as long as the
    // process.
    static SceneExecutor& atOnce();
};

}  // namespace orielux
