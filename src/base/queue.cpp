// SPDX-License-Identifier: MIT
#include "base/queue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orielux {

void MainQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

std::size_t MainQueue::drain() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    for (auto& task : batch) task();
    return batch.size();
}

std::size_t MainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

namespace {

// Processor seconds a running thread has used; 0 if it cannot be read.
double threadProcessorSeconds(const std::thread& thread) {
    clockid_t clock{};
    timespec t{};
    const auto handle = const_cast<std::thread&>(thread).native_handle();  // not const in std::thread
    if (pthread_getcpuclockid(handle, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

namespace {

// Lowers the calling thread only, so painting never competes with the
// frames: relative to the niceness it started with (the process's, e.g. 10
// under xscreensaver), since an absolute value would lift it above the frame
// loop there, and an ordinary user may not lower a niceness at all.
void lowerThisThread(int niceness) {
    if (niceness == 0) return;
    errno = 0;
    const int inherited = getpriority(PRIO_PROCESS, 0);  // this thread's
    if (errno == 0) setpriority(PRIO_PROCESS, 0, std::clamp(inherited + niceness, -20, 19));
}

}  // namespace

TaskPool::TaskPool(int workers, int niceness) {
    for (int i = 0; i < std::max(workers, 1); ++i) threads_.emplace_back([this, niceness] { run(niceness); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void TaskPool::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (tasks_.empty() && busy_ == 0) || stopping_; });
}

void TaskPool::run(int niceness) {
    lowerThisThread(niceness);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) break;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ += 1;
        lock.unlock();
        task();
        task = nullptr;  // release captures off the lock
        lock.lock();
        busy_ -= 1;
        if (tasks_.empty() && busy_ == 0) idle_.notify_all();
    }
    idle_.notify_all();
}

MainQueue& mainQueue() {
    static MainQueue queue;
    return queue;
}

// The background queues post their results to the main queue, and finish
// the task under way when they are destroyed at exit: the main queue is made
// first so that it is destroyed after them.
double TaskPool::processorSeconds() const {
    double seconds = 0;
    for (const std::thread& thread : threads_) seconds += threadProcessorSeconds(thread);
    return seconds;
}

int coreCount() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

TaskPool& preparationQueue() {
    mainQueue();
    static TaskPool pool(std::clamp(coreCount(), 1, 4), 5);
    return pool;
}

SerialQueue& airLightQueue() {
    mainQueue();
    static SerialQueue queue(10);
    return queue;
}

double backgroundProcessorSeconds() {
    return preparationQueue().processorSeconds() + airLightQueue().processorSeconds();
}

}  // namespace orielux
