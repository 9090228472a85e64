#pragma once

#include "base/Scheduler.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

// The global background queue: threads that run posted tasks concurrently.
// Long work (the size walk, the copy) and every question put to a library's
// file system run here and hand their results to the main queue.
//
// A task may block for as long as a share does not answer. Two rules keep
// such a task from holding up anyone else while the number of threads stays
// bounded:
// - A question about a file system is posted to that file system's lane. A
//   lane runs at most `kLaneWidth` tasks at once; the rest wait in the lane,
//   in order. A share that stops answering so keeps a few threads, however
//   many questions are put to it, and its questions wait behind the first.
// - When tasks are ready to run and none has been taken up for
//   `kStallSeconds`, every thread is busy or blocked: a thread is added for
//   each ready task, up to `maximumThreads`. A burst of quick tasks is worked
//   off by the threads there are. A thread that cannot be made counts as
//   busy: the task waits for the next free one.
// Tasks go to the thread that became idle last, so that threads beyond
// `minimumThreads` that are not needed stay idle and leave after
// `kIdleSeconds`, however often work arrives.
class BackgroundPool : public Scheduler {
public:
    static constexpr unsigned kMaximumThreads = 512;
    static constexpr unsigned kLaneWidth = 4;
    static constexpr double kIdleSeconds = 30.0;
    static constexpr double kStallSeconds = 0.05;

    explicit BackgroundPool(unsigned minimumThreads, unsigned maximumThreads = kMaximumThreads,
                            double idleSeconds = kIdleSeconds);
    // Waits for the tasks that run; those not started are dropped.
    ~BackgroundPool() override;
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    // A task of no lane: it waits for no other task.
    void post(std::function<void()> task) override;
    // A task of `lane` (an empty name is no lane).
    void post(const std::string& lane, std::function<void()> task);

    // Threads alive now, working or waiting for work.
    std::size_t threadCount() const;
    // Tasks posted and not finished yet, running or waiting.
    std::size_t pendingCount() const;

    // The process-wide pool. Work still running at exit is simply abandoned,
    // as with the platform's own queues. A process made by fork gets a pool of
    // its own.
    static BackgroundPool& shared();
    // Makes `pool` the process-wide one (tests); nullptr returns to the
    // default, made on first use. The pool replaced lives on, on a thread of
    // its own, until the tasks posted to it have run.
    static void install(std::shared_ptr<BackgroundPool> pool);

private:
    struct Worker;
    struct Lane {
        std::deque<std::function<void()>> waiting;
        unsigned admitted = 0;
    };
    struct Ready {
        std::function<void()> task;
        std::string lane;
    };

    void enqueue(std::string lane, std::function<void()> task);
    void dispatch();
    bool addThread();
    void work(std::shared_ptr<Worker> self);
    void finished(const std::string& lane);
    void waitUntilDrained();
    // Adds threads while ready tasks make no progress.
    void watchForStalls();

    const unsigned minimumThreads_;
    const unsigned maximumThreads_;
    const double idleSeconds_;
    mutable std::mutex mutex_;
    std::condition_variable threadLeft_;
    std::condition_variable readyChanged_;
    std::condition_variable drained_;
    std::deque<Ready> ready_;
    std::unordered_map<std::string, Lane> lanes_;
    // Idle workers, the one idle longest first.
    std::vector<std::shared_ptr<Worker>> idle_;
    std::size_t threads_ = 0;
    std::size_t pending_ = 0;
    std::uint64_t taken_ = 0;
    bool watching_ = false;
    bool stopping_ = false;
};

} // namespace tolvane
