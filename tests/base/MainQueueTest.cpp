/*
 * Checks ManualMainQueue's virtual clock and Timer on top of it: posted tasks run in order,
 * delayed tasks fire when advance() reaches their time, and disposing cancels them. Timer::every
 * ticks on its own queue, while Timer::shared gives all subscribers one timer on the installed
 * main queue that stops when the last leaves. It also checks that runUntil wakes for posts from
 * pool threads and for readable descriptors, and that a DisposeBag disposes what it holds when
 * destroyed.
 */
#include "base/BackgroundPool.h"
#include "base/DisposeBag.h"
#include "base/ManualMainQueue.h"
#include "base/Timer.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

using namespace tolvane;

TEST(ManualMainQueue, RunsTasksInOrderAndTimersAtTheirVirtualTime)
{
    auto queue = std::make_shared<ManualMainQueue>();
    std::vector<std::string> log;
    // now() inside the task reads the virtual time, so this logs 2s@2.
    queue->postAfter(2, [&] { log.push_back("2s@" + std::to_string(int(queue->now()))); });
    queue->postAfter(0.5, [&] { log.push_back("0.5s"); });
    auto cancelled = queue->postAfter(1, [&] { log.push_back("cancelled"); });
    queue->post([&] { log.push_back("first"); });
    queue->post([&] { log.push_back("second"); });
    cancelled.dispose();

    // Time is not advanced, so only the two plain posts run; the 0.5 s task waits for advance().
    queue->runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    // The clock reaches 1.9, so only the 0.5 s task is due.
    queue->advance(1.9);
    EXPECT_EQ(log.back(), "0.5s");
    // 1.9 + 0.1 reaches exactly 2, which fires the 2 s task; the disposed 1 s task never runs.
    queue->advance(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "0.5s", "2s@2"}));
}

TEST(Timer, TicksOneIntervalAfterStartThenEveryIntervalUntilDisposed)
{
    auto queue = std::make_shared<ManualMainQueue>();
    std::vector<double> ticks;
    auto subscription = Timer::every(5, queue).observeValues([&](double t) { ticks.push_back(t); });
    queue->advance(4.9);
    EXPECT_TRUE(ticks.empty());
    // 4.9 + 10.1 reaches exactly 15, so the tick at 15 fires too.
    queue->advance(10.1);
    EXPECT_EQ(ticks, (std::vector<double>{5, 10, 15}));
    subscription.dispose();
    queue->advance(20);
    EXPECT_EQ(ticks.size(), 3u);
}

TEST(Timer, SharedTicksComeFromOneTimerForEverySubscriberAndStopWithTheLast)
{
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    std::vector<double> first, second;
    auto one = Timer::shared(5).observeValues([&](double t) { first.push_back(t); });
    queue->advance(2);
    // Subscribed at t=2, the latecomer's first tick is at 5, not 7.
    auto two = Timer::shared(5).observeValues([&](double t) { second.push_back(t); });
    queue->advance(8);
    // The latecomer keeps the shared pace: its first tick came within one interval.
    EXPECT_EQ(first, (std::vector<double>{5, 10}));
    EXPECT_EQ(second, (std::vector<double>{5, 10}));
    one.dispose();
    // Only the second subscriber sees the tick at 15.
    queue->advance(5);
    EXPECT_EQ(second.back(), 15);
    two.dispose();
    queue->advance(20);
    // First holds 5 and 10, second holds 5, 10 and 15, so five ticks in all and none after both
    // left.
    EXPECT_EQ(first.size() + second.size(), 5u);
    // A timer started again after the last subscriber left ticks from its own start.
    std::vector<double> third;
    auto three = Timer::shared(5).observeValues([&](double t) { third.push_back(t); });
    queue->advance(5);
    // The third subscribes at 2 + 8 + 5 + 20 = 35, so its first tick is at 40.
    EXPECT_EQ(third, (std::vector<double>{40}));
}

TEST(ManualMainQueue, RunUntilWaitsForBackgroundPostsAndReadableDescriptors)
{
    auto queue = std::make_shared<ManualMainQueue>();
    BackgroundPool pool(2);
    bool ran = false;
    pool.post([&] { queue->post([&] { ran = true; }); });
    EXPECT_TRUE(queue->runUntil([&] { return ran; }, 5));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int reads = 0;
    auto watch = queue->watchReadable(fds[0], [&] {
        char c;
        if (read(fds[0], &c, 1) == 1)
            ++reads;
    });
    // The byte is written from a pool thread, so runUntil must wake for the descriptor, not for a
    // posted task.
    pool.post([&] { [[maybe_unused]] auto n = write(fds[1], "x", 1); });
    EXPECT_TRUE(queue->runUntil([&] { return reads == 1; }, 5));
    watch.dispose();
    [[maybe_unused]] auto n = write(fds[1], "y", 1);
    queue->runUntilIdle();
    // After dispose the second byte is left unread and the count stays at 1.
    EXPECT_EQ(reads, 1);
    close(fds[0]);
    close(fds[1]);
}

TEST(DisposeBag, DisposesEverythingItHoldsWhenItDies)
{
    int disposed = 0;
    Disposable kept([&] { ++disposed; });
    {
        DisposeBag bag;
        bag += kept;
        bag += Disposable([&] { ++disposed; });
    }
    // One from each held Disposable; kept was added by copy, yet it reports disposed, so the bag
    // disposed through it.
    EXPECT_EQ(disposed, 2);
    EXPECT_TRUE(kept.isDisposed());
}
