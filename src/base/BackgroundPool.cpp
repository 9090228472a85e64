#include "base/BackgroundPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace tolvane {

struct BackgroundPool::Worker {
    std::condition_variable wake;
    std::optional<Ready> task;
};

BackgroundPool::BackgroundPool(unsigned minimumThreads, unsigned maximumThreads, double idleSeconds)
    : minimumThreads_(std::max(minimumThreads, 1u)),
      maximumThreads_(std::max(maximumThreads, minimumThreads_)),
      idleSeconds_(idleSeconds)
{
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < minimumThreads_; ++i) {
        if (!addThread())
            break;
    }
    try {
        std::thread([this] { watchForStalls(); }).detach();
        watching_ = true;
    } catch (const std::system_error&) {
        // Without a watcher the pool keeps the threads it has.
    }
}

BackgroundPool::~BackgroundPool()
{
    std::deque<Ready> dropped;
    std::unordered_map<std::string, Lane> droppedLanes;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(ready_);
        droppedLanes.swap(lanes_);
        for (auto& worker : idle_)
            worker->wake.notify_one();
        readyChanged_.notify_all();
        threadLeft_.wait(lock, [this] { return threads_ == 0 && !watching_; });
    }
}

void BackgroundPool::post(std::function<void()> task)
{
    enqueue({}, std::move(task));
}

void BackgroundPool::post(const std::string& lane, std::function<void()> task)
{
    enqueue(lane, std::move(task));
}

void BackgroundPool::enqueue(std::string lane, std::function<void()> task)
{
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        return; // `task` goes here, outside the lock: what it holds may post again
    }
    ++pending_;
    if (!lane.empty()) {
        auto& waiting = lanes_[lane];
        if (waiting.admitted == kLaneWidth) {
            waiting.waiting.push_back(std::move(task));
            return;
        }
        ++waiting.admitted;
    }
    ready_.push_back({std::move(task), std::move(lane)});
    dispatch();
}

void BackgroundPool::dispatch()
{
    while (!ready_.empty() && !idle_.empty()) {
        auto worker = std::move(idle_.back());
        idle_.pop_back();
        worker->task = std::move(ready_.front());
        ready_.pop_front();
        ++taken_;
        worker->wake.notify_one();
    }
    if (!ready_.empty())
        readyChanged_.notify_one();
}

std::size_t BackgroundPool::threadCount() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t BackgroundPool::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return pending_;
}

namespace {

// Made on first use and never destroyed: a thread of it may be stuck in a
// call to a share until the process ends.
std::atomic<BackgroundPool*> defaultPool{nullptr};
std::atomic<BackgroundPool*> installedPool{nullptr};
std::mutex installMutex;
std::shared_ptr<BackgroundPool> installedKeeper;

// A child made by fork has none of the parent's threads, and a pool's lock
// may have been held at that moment: the child starts a pool of its own and
// never touches the parent's, not even to destroy it. The parent's stay
// reachable, so that a leak checker in the child does not count them.
BackgroundPool* parentsDefaultPool = nullptr;
std::shared_ptr<BackgroundPool> parentsInstalledPool;

void forgetPoolsInChild()
{
    if (auto* pool = defaultPool.exchange(nullptr))
        parentsDefaultPool = pool;
    installedPool.store(nullptr);
    if (installedKeeper)
        parentsInstalledPool = std::move(installedKeeper);
}

void forgetPoolsInChildren()
{
    [[maybe_unused]] static const bool registered = ::pthread_atfork(nullptr, nullptr, forgetPoolsInChild) == 0;
}

} // namespace

BackgroundPool& BackgroundPool::shared()
{
    forgetPoolsInChildren();
    if (auto* pool = installedPool.load())
        return *pool;
    if (auto* pool = defaultPool.load())
        return *pool;
    // Enough threads that the common case (a walk beside a copy) never waits for one.
    auto* pool = new BackgroundPool(std::max(4u, std::thread::hardware_concurrency()));
    BackgroundPool* first = nullptr;
    if (defaultPool.compare_exchange_strong(first, pool))
        return *pool;
    delete pool;
    return *first;
}

void BackgroundPool::install(std::shared_ptr<BackgroundPool> pool)
{
    forgetPoolsInChildren();
    std::shared_ptr<BackgroundPool> replaced;
    {
        std::lock_guard lock(installMutex);
        installedPool.store(pool.get());
        replaced = std::exchange(installedKeeper, std::move(pool));
    }
    if (!replaced)
        return;
    try {
        std::thread([replaced]() mutable {
            replaced->waitUntilDrained();
            replaced.reset();
        }).detach();
    } catch (const std::system_error&) {
        replaced->waitUntilDrained();
    }
}

void BackgroundPool::waitUntilDrained()
{
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return pending_ == 0; });
}

bool BackgroundPool::addThread()
{
    auto worker = std::make_shared<Worker>();
    try {
        // Detached: a thread blocked on a share that never answers must not hold up the process's exit.
        std::thread([this, worker] { work(worker); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    ++threads_;
    return true;
}

void BackgroundPool::work(std::shared_ptr<Worker> self)
{
    const auto idleTime = std::chrono::duration<double>(idleSeconds_);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!self->task && !ready_.empty() && !stopping_) {
            self->task = std::move(ready_.front());
            ready_.pop_front();
            ++taken_;
            dispatch();
        }
        if (!self->task) {
            idle_.push_back(self);
            bool leave = false;
            while (!self->task && !stopping_ && !leave) {
                // Only the threads idle longest are left to time out: tasks go to the others first.
                leave = self->wake.wait_for(lock, idleTime) == std::cv_status::timeout && !self->task
                        && threads_ > minimumThreads_;
            }
            if (!self->task) {
                std::erase(idle_, self);
                --threads_;
                threadLeft_.notify_all();
                return;
            }
        }
        auto ready = std::move(*self->task);
        self->task.reset();
        lock.unlock();
        ready.task();
        ready.task = nullptr; // what it holds may post again, so it goes before the lock is taken
        lock.lock();
        finished(ready.lane);
        if (stopping_) {
            --threads_;
            threadLeft_.notify_all();
            return;
        }
    }
}

void BackgroundPool::finished(const std::string& lane)
{
    if (--pending_ == 0)
        drained_.notify_all();
    if (lane.empty())
        return;
    auto found = lanes_.find(lane);
    if (found == lanes_.end())
        return;
    auto& waiting = found->second;
    if (waiting.waiting.empty()) {
        if (--waiting.admitted == 0)
            lanes_.erase(found);
        return;
    }
    // Taken up by the thread that finished, unless ready tasks were there before it.
    ready_.push_back({std::move(waiting.waiting.front()), lane});
    waiting.waiting.pop_front();
}

void BackgroundPool::watchForStalls()
{
    const auto stallTime = std::chrono::duration<double>(kStallSeconds);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        readyChanged_.wait(lock, [this] { return stopping_ || (!ready_.empty() && idle_.empty()); });
        const auto takenBefore = taken_;
        readyChanged_.wait_for(lock, stallTime, [this] { return stopping_; });
        if (stopping_)
            break;
        if (taken_ != takenBefore || ready_.empty() || !idle_.empty())
            continue;
        // Nothing moved: every thread is busy or blocked, so the ready tasks get threads of their own.
        for (std::size_t missing = ready_.size(); missing > 0 && threads_ < maximumThreads_; --missing) {
            if (!addThread())
                break;
        }
    }
    watching_ = false;
    threadLeft_.notify_all();
}

} // namespace tolvane
