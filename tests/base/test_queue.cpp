// SPDX-License-Identifier: MIT
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/queue.h"

namespace orielux {
namespace {

// A background task still running when the process ends posts its result
// to the main queue while the queues are destroyed: the main queue must
// outlive them, even when the background queues were made first (the child
// process is a fresh run of this test alone).
TEST(QueueLifetime, ATaskThatPostsWhileTheProcessEndsFindsTheMainQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        std::atomic<bool> started{false};
        for (int i = 0; i < 4; ++i) {
            preparationQueue().post([&started] {
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                mainQueue().post([] {});
            });
        }
        airLightQueue().post([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            mainQueue().post([] {});
        });
        mainQueue().drain();  // the main queue comes to life after the background ones
        while (!started) std::this_thread::yield();
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(MainQueue, RunsTasksInPostingOrderOnTheDrainingThread) {
    MainQueue queue;
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) queue.post([&order, i] { order.push_back(i); });
    });
    poster.join();
    EXPECT_EQ(queue.pending(), 100u);
    EXPECT_EQ(queue.drain(), 100u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(MainQueue, TasksPostedWhileDrainingRunAtTheNextDrain) {
    MainQueue queue;
    int runs = 0;
    queue.post([&] {
        ++runs;
        queue.post([&] { ++runs; });
    });
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST(SerialQueue, RunsOneAtATimeInOrderOffTheCallingThread) {
    SerialQueue queue;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    for (int i = 0; i < 50; ++i)
        queue.post([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == caller) onCaller = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    queue.waitIdle();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(SerialQueue, AResultForAnOwnerThatIsGoneIsDropped) {
    SerialQueue background;
    MainQueue main;
    struct Owner {
        int stored = 0;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    background.post([weak, &main] {
        int result = 42;  // the work, done on copies
        main.post([weak, result] {
            if (auto strong = weak.lock()) strong->stored = result;
        });
    });
    background.waitIdle();
    owner.reset();
    EXPECT_EQ(main.drain(), 1u);  // runs, finds nobody, does nothing
    EXPECT_TRUE(weak.expired());
}

// Counts the tasks a queue let go of without running them: each waiting
// task holds a token, and a dropped task's token goes with it.
struct DropCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int dropped = 0;

    std::shared_ptr<void> token() {
        return std::shared_ptr<void>(nullptr, [this](void*) {
            std::lock_guard lock(mutex);
            ++dropped;
            changed.notify_all();
        });
    }
    // Waits until `count` tasks were let go of (a deadline only against a hang).
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return dropped >= count; });
    }
};

// The task under way finishes, the ten waiting are dropped: it is released
// only once the destructor has let go of them, so the order never depends on
// timing.
TEST(SerialQueue, DestructionDropsWaitingWork) {
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    DropCounter counter;
    {
        SerialQueue queue;
        queue.post([&] {
            started = true;
            counter.waitFor(10);
            ++ran;
        });
        for (int i = 0; i < 10; ++i) queue.post([&ran, token = counter.token()] { ++ran; });
        while (!started) std::this_thread::yield();
    }
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(counter.dropped, 10);
}

// Two pictures' preparations on a pool of two workers run at the same time:
// each task waits (up to a deadline) for the other to start.
TEST(TaskPool, TwoTasksRunSideBySide) {
    TaskPool pool(2);
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool sawOther[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        pool.post([&, i] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            sawOther[i] = changed.wait_for(lock, std::chrono::seconds(60), [&] { return started == 2; });
        });
    }
    pool.waitIdle();
    EXPECT_TRUE(sawOther[0]);
    EXPECT_TRUE(sawOther[1]);
}

// An older picture's next task, waiting while a newer picture posts many,
// starts at the first free worker, ahead of all of them.
TEST(TaskPool, ATaskWaitingIsNeverOvertakenByLaterOnes) {
    TaskPool pool(2);
    std::mutex mutex;
    std::condition_variable changed;
    bool releaseOlder = false, releaseNewer = false;
    int running = 0;
    std::vector<std::string> order;
    auto blocker = [&](const char* name, bool& release) {
        return [&, name] {
            std::unique_lock lock(mutex);
            order.push_back(name);
            ++running;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        };
    };
    pool.post(blocker("older 1", releaseOlder));
    pool.post(blocker("newer 1", releaseNewer));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running == 2; }));
    }
    const auto record = [&](const char* name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
            changed.notify_all();
        };
    };
    pool.post(record("older 2"));
    for (int i = 0; i < 5; ++i) pool.post(record("newer later"));
    {
        std::lock_guard lock(mutex);
        releaseNewer = true;  // one worker frees; the older picture's task is next
    }
    changed.notify_all();
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return order.size() >= 3; });
        releaseOlder = true;
    }
    changed.notify_all();
    pool.waitIdle();
    ASSERT_EQ(order.size(), 8u);
    EXPECT_EQ(order[2], "older 2");
}

TEST(TaskPool, DestructionDropsWaitingWork) {
    std::atomic<int> ran{0};
    std::atomic<int> started{0};
    DropCounter counter;
    {
        TaskPool pool(2);
        for (int i = 0; i < 2; ++i) {
            pool.post([&] {
                ++started;
                counter.waitFor(10);
                ++ran;
            });
        }
        for (int i = 0; i < 10; ++i) pool.post([&ran, token = counter.token()] { ++ran; });
        while (started < 2) std::this_thread::yield();
    }
    EXPECT_EQ(ran.load(), 2);  // the tasks under way finished; the ten waiting were dropped
    EXPECT_EQ(counter.dropped, 10);
}

// The worker's niceness is its creator's plus the queue's, as under
// xscreensaver, which starts the process at 10: painting at 5 there would run
// ahead of the frames. Each case raises a thread of its own to the process's
// niceness (an ordinary user may raise it) and makes the queue there.
TEST(SerialQueue, LowersItsThreadRelativeToTheProcesssNiceness) {
    struct Case {
        const char* name;
        int process;  // the creating thread's niceness, at least the test's own
        int offset;
        int worker;  // expected
    };
    constexpr Case kCases[] = {
        {"an ordinary process", 0, 5, 5},
        {"under xscreensaver, preparation", 10, 5, 15},
        {"under xscreensaver, air light", 10, 10, 19},
        {"no offset keeps the process's", 10, 0, 10},
        {"already at the bottom", 19, 5, 19},
    };
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (own > c.process) continue;  // the test itself runs lower than the case
        int creator = -100, worker = -100;
        std::thread([&] {
            setpriority(PRIO_PROCESS, 0, c.process);  // this thread only
            creator = getpriority(PRIO_PROCESS, 0);
            SerialQueue queue(c.offset);
            queue.post([&] { worker = getpriority(PRIO_PROCESS, 0); });
            queue.waitIdle();
            int poolWorker = -100;
            TaskPool pool(2, c.offset);
            pool.post([&] { poolWorker = getpriority(PRIO_PROCESS, 0); });
            pool.waitIdle();
            EXPECT_EQ(poolWorker, c.worker);
        }).join();
        ASSERT_EQ(creator, c.process);
        EXPECT_EQ(worker, c.worker);
    }
}

}  // namespace
}  // namespace orielux
