// SPDX-License-Identifier: MIT
#pragma once
// Work queues: the main queue, which the main loop drains once per frame,
// and background pools of worker threads that sleep while idle (a serial
// queue is a pool of one).
// Background work receives copies of what it needs and posts its result back
// to the main queue; it holds the objects it serves weakly (std::weak_ptr),
// so a result that arrives after its owner is gone is dropped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orielux {

using Task = std::function<void()>;

// Closures posted from any thread, run in posting order on the thread that
// calls drain() (the main thread).
class MainQueue {
public:
    void post(Task task);
    // Runs every task posted before the call, in order; tasks they post run
    // at the next drain. Returns how many ran.
    std::size_t drain();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

// A few worker threads taking posted closures from one line: each task
// starts in posting order as soon as a worker is free, so tasks run side by
// side up to the number of workers and none is ever overtaken by a later one.
class TaskPool {
public:
    // workers: at least 1. niceness: added to the scheduling niceness each
    // worker inherits from its creator (the process's), at most 19; 0 keeps
    // it.
    explicit TaskPool(int workers, int niceness = 0);
    ~TaskPool();  // finishes the tasks under way, drops the rest, joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(Task task);
    // Blocks until every task posted before the call has run.
    void waitIdle();
    int workers() const { return int(threads_.size()); }
    // Processor seconds the workers have used so far.
    double processorSeconds() const;

private:
    void run(int niceness);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One worker thread running posted closures one at a time, in order: a
// pool of one.
class SerialQueue : public TaskPool {
public:
    // niceness: as for TaskPool.
    explicit SerialQueue(int niceness = 0) : TaskPool(1, niceness) {}
};

// The cores this process may run on: those of its affinity (a container's
// or taskset's share of the machine), at least 1.
int coreCount();

// The process-wide queues.
MainQueue& mainQueue();
// Painting designs: one worker per core, at most 4, so that pictures of
// several sizes are painted side by side.
TaskPool& preparationQueue();
SerialQueue& airLightQueue();  // air-light samples, lower priority
// Processor seconds of the two above so far: the background's share of the
// process's time.
double backgroundProcessorSeconds();

}  // namespace orielux
