#pragma once

#include "base/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

// The global background queue: a few threads that run posted tasks concurrently.
// Long work (the size walk, the copy) runs here and hands its results to the main queue.
class BackgroundPool : public Scheduler {
public:
    explicit BackgroundPool(unsigned threads);
    ~BackgroundPool() override;
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    void post(std::function<void()> task) override;

    // The process-wide pool. It lives until the process ends, so work still
    // running at exit is simply abandoned, as with the platform's own queues.
    static BackgroundPool& shared();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tolvane
