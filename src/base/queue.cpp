#include "base/queue.h"

#include <sys/resource.h>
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

SerialQueue::SerialQueue(int niceness) : thread_([this, niceness] { run(niceness); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (tasks_.empty() && !busy_) || stopping_; });
}

void SerialQueue::run(int niceness) {
    // Lower this thread only, so painting never competes with the frames:
    // relative to the niceness it started with (the process's, e.g. 10 under
    // xscreensaver), since an absolute value would lift it above the frame
    // loop there, and an ordinary user may not lower a niceness at all.
    if (niceness != 0) {
        errno = 0;
        const int inherited = getpriority(PRIO_PROCESS, 0);  // this thread's
        if (errno == 0) setpriority(PRIO_PROCESS, 0, std::clamp(inherited + niceness, -20, 19));
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) break;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        task = nullptr;  // release captures off the lock
        lock.lock();
        busy_ = false;
        if (tasks_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

MainQueue& mainQueue() {
    static MainQueue queue;
    return queue;
}

SerialQueue& preparationQueue() {
    static SerialQueue queue(5);
    return queue;
}

SerialQueue& airLightQueue() {
    static SerialQueue queue(10);
    return queue;
}

}  // namespace orielux
