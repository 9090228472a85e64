/*
 * Tests Signal, whose constructor takes a producer function. Each observe or observeValues call
 * runs that producer afresh with a new Observer and returns a Disposable that ends the
 * subscription and runs the producer's clean-up Disposable. The tests drive events by hand through
 * the observers that the producer stores. They check that disposal and terminal events cut
 * delivery and clean up exactly once, and that filter, map and observeOn pass values and terminals
 * through. They also check that disposal holds against a producer running on another thread.
 */
#include "base/BackgroundPool.h"
#include "base/ManualMainQueue.h"
#include "base/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

enum class TestError { Broken };

// A producer that counts its starts and clean-ups and hands its observer out.
struct CountingProducer {
    // The counters and the observer list sit behind shared_ptr so that the copy of this producer,
    // captured by value in signal(), shares them with the test's own instance.
    std::shared_ptr<int> starts = std::make_shared<int>(0);
    std::shared_ptr<int> cleanups = std::make_shared<int>(0);
    std::shared_ptr<std::vector<Observer<int, TestError>>> observers =
        std::make_shared<std::vector<Observer<int, TestError>>>();

    Signal<int, TestError> signal() const
    {
        return Signal<int, TestError>([*this](Observer<int, TestError> observer) {
            ++*starts;
            observers->push_back(observer);
            // The clean-up captures only the counter, so it stays valid whatever happens to the
            // producer copy.
            return Disposable([cleanups = cleanups] { ++*cleanups; });
        });
    }
};

} // namespace

TEST(Signal, StartsAfreshForEachSubscriber)
{
    CountingProducer producer;
    auto signal = producer.signal();
    std::vector<int> first, second;
    auto a = signal.observeValues([&](int v) { first.push_back(v); });
    auto b = signal.observeValues([&](int v) { second.push_back(v); });
    // Two subscriptions mean two starts, so a Signal does not share one producer run between
    // subscribers.
    EXPECT_EQ(*producer.starts, 2);
    (*producer.observers)[0].next(1);
    (*producer.observers)[1].next(2);
    EXPECT_EQ(first, std::vector<int>{1});
    EXPECT_EQ(second, std::vector<int>{2});
}

TEST(Signal, DisposalStopsDeliveryAndCleansUpOnce)
{
    CountingProducer producer;
    int received = 0;
    bool completed = false;
    auto subscription = producer.signal().observe({.next = [&](int) { ++received; },
                                                   .completed = [&] { completed = true; }});
    auto observer = producer.observers->front();
    observer.next(1);
    subscription.dispose();
    // The second dispose must not run the clean-up again.
    subscription.dispose();
    observer.next(2);
    observer.completed();
    EXPECT_EQ(received, 1);
    EXPECT_FALSE(completed);
    EXPECT_EQ(*producer.cleanups, 1);
    // The observer the producer kept reports disposal, which is what a long-running producer polls
    // to stop.
    EXPECT_TRUE(observer.isDisposed());
}

TEST(Signal, TerminalEventEndsDeliveryAndCleansUp)
{
    struct Case {
        const char* name;
        std::function<void(const Observer<int, TestError>&)> terminate;
        std::string expected;
    };
    // Both terminal events run through one body, and each expected log holds the value sent before
    // the terminal and nothing after it.
    const std::vector<Case> cases = {
        {"completed", [](auto& o) { o.completed(); }, "1,completed"},
        {"failed", [](auto& o) { o.failed(TestError::Broken); }, "1,failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingProducer producer;
        std::string log;
        auto subscription = producer.signal().observe({
            .next = [&](int v) { log += std::to_string(v) + ","; },
            .failed = [&](TestError) { log += "failed"; },
            .completed = [&] { log += "completed"; },
        });
        auto observer = producer.observers->front();
        observer.next(1);
        c.terminate(observer);
        observer.next(2);
        observer.completed();
        observer.failed(TestError::Broken);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(*producer.cleanups, 1);
        subscription.dispose();
        // Disposing after a terminal event does not clean up a second time.
        EXPECT_EQ(*producer.cleanups, 1);
    }
}

TEST(Signal, SynchronousCompletionCleansUpTheProducerItReturned)
{
    int cleanups = 0;
    Signal<int> signal([&](Observer<int> observer) {
        observer.next(7);
        observer.completed();
        return Disposable([&] { ++cleanups; });
    });
    int value = 0;
    // The producer completes before it returns its Disposable, yet the clean-up still runs once,
    // so it is run after the producer returns; the returned subscription is dropped because
    // nothing is left to dispose.
    signal.observeValues([&](int v) { value = v; });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(cleanups, 1);
}

TEST(Signal, HandlerMayDisposeItsOwnSubscription)
{
    CountingProducer producer;
    Disposable subscription;
    int received = 0;
    // The subscription is assigned before any event is sent, so on its first value the handler
    // disposes the real subscription.
    subscription = producer.signal().observeValues([&](int) {
        ++received;
        subscription.dispose();
    });
    producer.observers->front().next(1);
    producer.observers->front().next(2);
    // The second value, sent after the handler's dispose, is dropped.
    EXPECT_EQ(received, 1);
    EXPECT_EQ(*producer.cleanups, 1);
}

TEST(Signal, MapAndFilterTransformValuesAndKeepTerminals)
{
    std::vector<std::string> seen;
    bool completed = false;
    Signal<int>([](Observer<int> o) {
        for (int i = 1; i <= 6; ++i)
            o.next(i);
        o.completed();
        return Disposable();
    })
        .filter([](int v) { return v % 2 == 0; })
        .map([](int v) { return std::to_string(v * 10); })
        .observe({.next = [&](const std::string& s) { seen.push_back(s); }, .completed = [&] { completed = true; }});
    // 1 to 6 filtered to evens gives 2, 4 and 6, map turns them into "20", "40" and "60", and the
    // completion passes through both operators.
    EXPECT_EQ(seen, (std::vector<std::string>{"20", "40", "60"}));
    EXPECT_TRUE(completed);
}

TEST(Signal, ObserveOnDeliversOnTheQueueAndDropsEventsAfterDisposal)
{
    auto queue = std::make_shared<ManualMainQueue>();
    CountingProducer producer;
    std::vector<int> received;
    auto subscription = producer.signal().observeOn(queue).observeValues([&](int v) { received.push_back(v); });
    auto observer = producer.observers->front();
    observer.next(1);
    observer.next(2);
    // observeOn only posts the events, so nothing arrives until the queue runs.
    EXPECT_TRUE(received.empty());
    queue->runUntilIdle();
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    observer.next(3);
    subscription.dispose();
    queue->runUntilIdle();
    // Event 3 was posted before the dispose but finds the subscription gone when the queue runs,
    // so it is dropped.
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

// A producer on a background thread races a dispose on this thread: once
// dispose returns, no handler may run, however the two interleave.
TEST(Signal, NoEventReachesTheObserverAfterDisposalAcrossThreads)
{
    // The race depends on timing, so it is repeated 300 times to give a late delivery many chances
    // to show.
    for (int round = 0; round < 300; ++round) {
        std::atomic<bool> disposed{false};
        std::atomic<int> lateEvents{0};
        std::atomic<bool> started{false};
        Signal<int> signal([&](Observer<int> observer) {
            // The observer is copied into the thread, which stops on its own once isDisposed
            // reports true or after a million values.
            std::thread([observer, &started] {
                started = true;
                for (int i = 0; !observer.isDisposed() && i < 1'000'000; ++i)
                    observer.next(i);
                observer.completed();
            }).detach();
            return Disposable();
        });
        std::atomic<bool> finished{false};
        auto subscription = signal.observe({
            .next = [&](int) {
                // The flag is set only after dispose returns, so any value seen while it is up
                // arrived too late.
                if (disposed)
                    ++lateEvents;
            },
            .completed = [&] { finished = true; },
        });
        // Waiting for the thread to start makes the dispose race a producer that is already
        // sending.
        while (!started)
            std::this_thread::yield();
        subscription.dispose();
        disposed = true;
        // Give the producer time to try to deliver more.
        for (int i = 0; i < 100; ++i)
            std::this_thread::yield();
        EXPECT_EQ(lateEvents.load(), 0) << "round " << round;
    }
}

