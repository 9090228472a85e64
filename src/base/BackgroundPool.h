#pragma once

#include "base/Scheduler.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tolvane {

// The global background queue: threads that run posted tasks concurrently.
// Long work (the size walk, the copy) and every question put to a library's
// file system run here and hand their results to the main queue.
//
// A task may block for as long as a share does not answer, so the pool never
// lets waiting tasks sit behind blocked ones: when tasks wait and no task
// has been taken up for `kStallSeconds`, a thread is added for each waiting
// task, up to `maximumThreads`. A burst of quick tasks (two hundred probes
// of the recent list at once) is worked off by the threads there are.
// Threads beyond `minimumThreads` leave after `kIdleSeconds` without work.
class BackgroundPool : public Scheduler {
public:
    static constexpr unsigned kMaximumThreads = 512;
    static constexpr double kIdleSeconds = 30.0;
    static constexpr double kStallSeconds = 0.05;

    explicit BackgroundPool(unsigned minimumThreads, unsigned maximumThreads = kMaximumThreads);
    // Waits for the tasks that run; those not started are dropped.
    ~BackgroundPool() override;
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    void post(std::function<void()> task) override;

    // Threads alive now, working or waiting for work.
    std::size_t threadCount() const;

    // The process-wide pool. It lives until the process ends, so work still
    // running at exit is simply abandoned, as with the platform's own queues.
    // A process made by fork gets a pool of its own.
    static BackgroundPool& shared();

private:
    void addThread();
    void work();
    // Adds threads while waiting tasks make no progress.
    void watchForStalls();

    const unsigned minimumThreads_;
    const unsigned maximumThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable threadLeft_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::uint64_t taken_ = 0;
    bool watching_ = false;
    bool stopping_ = false;
};

} // namespace tolvane
