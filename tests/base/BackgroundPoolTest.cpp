/*
 * Exercises BackgroundPool from the outside: quick bursts must not add a thread per task, blocked
 * tasks must not hold up others, and tasks posted under one path must not take a thread each while
 * they hang. It also checks that threads no longer needed leave, that a failed thread creation is
 * waited out rather than crashing, that the installed pool is the one shared() returns, and that
 * destruction waits for running tasks and drops queued ones. Gate blocks tasks until the test
 * opens it, eventually polls a condition, and ready waits on a future, each with a limit so a
 * broken pool fails a test instead of hanging it.
 */
#include "base/BackgroundPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

// Work that blocks until the test lets it go, like a call to a share that stopped answering.
struct Gate {
    std::promise<void> opened;
    // Each task copies this shared_future, so any number of tasks wait on the one promise; open()
    // may be called only once, since a second set_value throws std::future_error.
    std::shared_future<void> wait = opened.get_future().share();
    void open() { opened.set_value(); }
};

// Checks the condition before the deadline, so one that is already true returns true at once;
// otherwise it polls every 5 ms, and with the default 10 s that is about 2000 polls before it
// gives up with false.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool ready(std::future<void>& done)
{
    return done.wait_for(10s) == std::future_status::ready;
}

} // namespace

TEST(BackgroundPool, BlockedTasksHoldUpNoOtherAndABurstOfQuickOnesAddsNoThread)
{
    BackgroundPool pool(2, 512);
    std::atomic<int> ran = 0;
    for (int i = 0; i < 200; ++i)
        pool.post([&] { ++ran; });
    ASSERT_TRUE(eventually([&] { return ran == 200; }));
    // Far from a thread each; a loaded machine may see the odd stall.
    EXPECT_LE(pool.threadCount(), 8u);

    Gate gate;
    // Two gated tasks each hold a thread, so the third task can only run if the pool still serves
    // work while both are blocked.
    pool.post([wait = gate.wait] { wait.wait(); });
    pool.post([wait = gate.wait] { wait.wait(); });
    std::promise<void> after;
    auto done = after.get_future();
    pool.post([&] { after.set_value(); });
    EXPECT_TRUE(ready(done));
    // Opened before the pool goes out of scope, because destruction waits for running tasks and
    // would otherwise wait forever.
    gate.open();
}

TEST(BackgroundPool, AShareThatHangsKeepsALaneWideOfThreadsAndLocalWorkGoesOn)
{
    BackgroundPool pool(2, 64);
    Gate gate;
    std::atomic<int> shareAnswers = 0;
    for (int i = 0; i < 600; ++i)
        pool.post("/mnt/share", [&, wait = gate.wait] { wait.wait(); ++shareAnswers; });
    std::promise<void> local;
    auto done = local.get_future();
    // A different path, so this task must not wait behind the hung lane.
    pool.post("/", [&] { local.set_value(); });
    EXPECT_TRUE(ready(done));
    // The hung lane's questions wait behind its first ones instead of taking a thread each.
    EXPECT_LE(pool.threadCount(), 2u + BackgroundPool::kLaneWidth);
    // The local task counts as finished just after it has answered.
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == 600u; })) << pool.pendingCount();

    gate.open();
    ASSERT_TRUE(eventually([&] { return shareAnswers == 600; }));
    // Pending work drains to zero once every gated task has answered.
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == 0; }));
}

TEST(BackgroundPool, ThreadsNotNeededLeaveWhileWorkKeepsArriving)
{
    BackgroundPool pool(1, 32, 0.3);
    {
        Gate gate;
        for (int i = 0; i < 16; ++i)
            pool.post([wait = gate.wait] { wait.wait(); });
        // Sixteen blocked tasks can only all start if the pool grows to at least sixteen threads.
        ASSERT_TRUE(eventually([&] { return pool.threadCount() >= 16; }));
        gate.open();
    }
    // A list that polls: a quick task every 20 ms goes to the thread idle the
    // shortest time, so the others time out.
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        pool.post([] {});
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LE(pool.threadCount(), 2u);
}

TEST(BackgroundPool, AThreadThatCannotBeMadeIsWaitedForNotACrash)
{
    // A child whose pool, once made, can add no thread under the process limit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root is not held to RLIMIT_NPROC, so the child drops to an unprivileged uid first; exit
        // code 3 marks that failure, 2 marks tasks that never ran, and _exit skips the parent's
        // atexit handlers in the forked child.
        if (::getuid() == 0 && ::setuid(65534) != 0)
            ::_exit(3);
        {
            // The pool is made before the limit is set, so any threads it starts with already
            // exist.
            BackgroundPool pool(2, 8);
            rlimit reached{4, 4};
            ::setrlimit(RLIMIT_NPROC, &reached);
            std::atomic<int> ran = 0;
            Gate gate;
            for (int i = 0; i < 4; ++i)
                pool.post([&, wait = gate.wait] { wait.wait(); ++ran; });
            // Gives the pool time to try adding threads for the blocked tasks and fail before any
            // of them is let go.
            std::this_thread::sleep_for(200ms);
            gate.open();
            if (!eventually([&] { return ran == 4; }))
                ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A crash ends the child by a signal, so WIFEXITED is false.
    ASSERT_TRUE(WIFEXITED(status)) << "the pool crashed when no thread could be made";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BackgroundPool, AReplacedPoolRunsWhatItWasGivenAndTheSharedOneIsTheInstalledOne)
{
    auto small = std::make_shared<BackgroundPool>(1, 1);
    BackgroundPool::install(small);
    EXPECT_EQ(&BackgroundPool::shared(), small.get());

    Gate gate;
    std::promise<void> queued;
    auto done = queued.get_future();
    BackgroundPool::shared().post([wait = gate.wait] { wait.wait(); });
    BackgroundPool::shared().post([&] { queued.set_value(); });
    // The test drops both the installed reference and its own handle while a task is queued;
    // shared() must still answer a pool and the queued task must still run.
    BackgroundPool::install(nullptr);
    small.reset();
    EXPECT_NE(&BackgroundPool::shared(), nullptr);
    gate.open();
    EXPECT_TRUE(ready(done));
}

TEST(BackgroundPool, DestroyingWaitsForRunningTasksAndDropsTheRest)
{
    std::atomic<bool> finished = false;
    std::atomic<int> started = 0;
    {
        BackgroundPool pool(1, 1);
        pool.post([&] {
            ++started;
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        for (int i = 0; i < 10; ++i)
            pool.post([&] { ++started; });
        // Waits for the first task to start so that the pool is destroyed while it runs, with the
        // other ten still queued.
        ASSERT_TRUE(eventually([&] { return started >= 1; }));
    }
    EXPECT_TRUE(finished);
    // Only the running task started, so the ten queued ones were dropped.
    EXPECT_EQ(started, 1);
}
