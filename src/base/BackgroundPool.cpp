#include "base/BackgroundPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>

namespace tolvane {

BackgroundPool::BackgroundPool(unsigned minimumThreads, unsigned maximumThreads)
    : minimumThreads_(std::max(minimumThreads, 1u)), maximumThreads_(std::max(maximumThreads, minimumThreads_))
{
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < minimumThreads_; ++i)
        addThread();
    watching_ = true;
    std::thread([this] { watchForStalls(); }).detach();
}

BackgroundPool::~BackgroundPool()
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    tasks_.clear();
    wake_.notify_all();
    queued_.notify_all();
    threadLeft_.wait(lock, [this] { return threads_ == 0 && !watching_; });
}

void BackgroundPool::post(std::function<void()> task)
{
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_one();
    // Waiting threads that were woken but have not taken a task yet still
    // count as idle, so the queue's length is what they must cover.
    if (tasks_.size() > idle_)
        queued_.notify_one();
}

std::size_t BackgroundPool::threadCount() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

namespace {

std::atomic<BackgroundPool*> sharedPool{nullptr};

// A child made by fork has none of the parent's threads, and the pool's lock
// may have been held at that moment: the child starts a pool of its own.
void forgetSharedPool()
{
    sharedPool.store(nullptr);
}

} // namespace

BackgroundPool& BackgroundPool::shared()
{
    [[maybe_unused]] static const bool forgottenInChildren = ::pthread_atfork(nullptr, nullptr, forgetSharedPool) == 0;
    if (auto* pool = sharedPool.load())
        return *pool;
    // Enough threads that the common case (a walk beside a copy) never waits for one.
    auto* pool = new BackgroundPool(std::max(4u, std::thread::hardware_concurrency()));
    BackgroundPool* first = nullptr;
    if (sharedPool.compare_exchange_strong(first, pool))
        return *pool;
    delete pool;
    return *first;
}

void BackgroundPool::addThread()
{
    ++threads_;
    // Detached: a thread blocked on a share that never answers must not hold up the process's exit.
    std::thread([this] { work(); }).detach();
}

void BackgroundPool::work()
{
    const auto idleTime = std::chrono::duration<double>(kIdleSeconds);
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = wake_.wait_for(lock, idleTime, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (stopping_ || (!woken && tasks_.empty() && threads_ > minimumThreads_)) {
            --threads_;
            threadLeft_.notify_all();
            return;
        }
        if (tasks_.empty())
            continue;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        ++taken_;
        lock.unlock();
        task();
        task = nullptr;  // what it holds may post again, so it goes before the lock is taken
        lock.lock();
    }
}

void BackgroundPool::watchForStalls()
{
    const auto stallTime = std::chrono::duration<double>(kStallSeconds);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        queued_.wait(lock, [this] { return stopping_ || tasks_.size() > idle_; });
        const auto takenBefore = taken_;
        queued_.wait_for(lock, stallTime, [this] { return stopping_; });
        if (stopping_)
            break;
        if (taken_ != takenBefore || tasks_.size() <= idle_)
            continue;
        // Nothing moved: every thread is busy or blocked, so the waiting tasks get threads of their own.
        for (std::size_t missing = tasks_.size() - idle_; missing > 0 && threads_ < maximumThreads_; --missing)
            addThread();
    }
    watching_ = false;
    threadLeft_.notify_all();
}

} // namespace tolvane
