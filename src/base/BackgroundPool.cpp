#include "base/BackgroundPool.h"

#include <algorithm>

namespace tolvane {

BackgroundPool::BackgroundPool(unsigned threads)
{
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        threads_.emplace_back([this] { work(); });
}

BackgroundPool::~BackgroundPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void BackgroundPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

BackgroundPool& BackgroundPool::shared()
{
    // Several tasks may block on I/O at once (a walk and a copy of a slow share),
    // so the pool is wider than the processor count of a small machine.
    static auto* pool = new BackgroundPool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

void BackgroundPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace tolvane
