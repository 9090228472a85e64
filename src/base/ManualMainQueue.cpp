/*
 * Runs a test's main queue by hand, with one mutex guarding everything. Posted tasks wait in a
 * first-in, first-out deque, timers sit in a map ordered by virtual due time, and watched
 * descriptors sit in a map keyed by id. Each post writes to an eventfd, so a blocking poll wakes
 * when another thread posts. runUntilIdle drains the work one item at a time, advance steps the
 * clock from timer to timer, and runUntil waits in real time.
 */
#include "base/ManualMainQueue.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

// Non-blocking, so neither the write in post nor the drain in pollDescriptors can stall.
ManualMainQueue::ManualMainQueue() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ManualMainQueue::~ManualMainQueue()
{
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void ManualMainQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Sent after the lock is released; each write raises the eventfd counter and wakes a poll
    // blocked in runUntilIdle or runUntil.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

std::uint64_t ManualMainQueue::expectAnswer()
{
    std::lock_guard lock(mutex_);
    const auto ticket = sequence_++;
    expectedAnswers_.emplace(ticket, std::chrono::steady_clock::now());
    return ticket;
}

void ManualMainQueue::postAnswer(std::uint64_t ticket, std::function<void()> task)
{
    // Posted as a task that settles the ticket as it runs, so that idle means the answer was handled.
    post([this, ticket, task = std::move(task)] {
        {
            std::lock_guard lock(mutex_);
            expectedAnswers_.erase(ticket);
        }
        task();
    });
}

void ManualMainQueue::setAnswerWait(double seconds)
{
    std::lock_guard lock(mutex_);
    answerWait_ = seconds;
}

bool ManualMainQueue::awaitsAnswer() const
{
    std::lock_guard lock(mutex_);
    // Example: with a 10 second wait, an answer asked 12 seconds ago falls before giveUpBefore and
    // is no longer awaited, while one asked 3 seconds ago still is; a wait of 0 gives up on every
    // ticket.
    const auto giveUpBefore = std::chrono::steady_clock::now()
        - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(answerWait_));
    return std::any_of(expectedAnswers_.begin(), expectedAnswers_.end(),
                       [&](const auto& answer) { return answer.second > giveUpBefore; });
}

Disposable ManualMainQueue::postAfter(double seconds, std::function<void()> task)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        // Keyed by due time, then by sequence, so timers due at the same moment fire in posting
        // order; a negative delay is clamped to due now.
        timers_.emplace(std::make_pair(now_ + std::max(seconds, 0.0), sequence_++),
                        Timed{std::move(task), cancelled});
    }
    // Cancelling only sets the shared flag; the entry stays in the map until runOneDueTimer pops
    // it and skips its task.
    return Disposable([cancelled] { *cancelled = true; });
}

double ManualMainQueue::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

Disposable ManualMainQueue::watchReadable(int fd, std::function<void()> onReadable)
{
    std::lock_guard lock(mutex_);
    auto id = sequence_++;
    watches_.emplace(id, std::make_pair(fd, std::move(onReadable)));
    return Disposable([this, id] {
        std::lock_guard lock(mutex_);
        watches_.erase(id);
    });
}

bool ManualMainQueue::runOneReadyTask()
{
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
    return true;
}

bool ManualMainQueue::runOneDueTimer()
{
    Timed timed;
    {
        std::lock_guard lock(mutex_);
        auto it = timers_.begin();
        if (it == timers_.end() || it->first.first > now_)
            return false;
        timed = std::move(it->second);
        timers_.erase(it);
    }
    if (!*timed.cancelled)
        timed.task();
    return true;
}

bool ManualMainQueue::pollDescriptors(int timeoutMilliseconds)
{
    // Slot 0 is the wake eventfd, with a placeholder id that keeps ids parallel to fds; after poll
    // each handler is looked up by id again, since an earlier handler may have removed its watch.
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
    std::vector<std::uint64_t> ids{0};
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, watch] : watches_) {
            fds.push_back({watch.first, POLLIN, 0});
            ids.push_back(id);
        }
    }
    if (poll(fds.data(), fds.size(), timeoutMilliseconds) <= 0)
        return false;
    // Draining the counter stops the next poll from returning at once; a wake alone counts as
    // nothing ran, because the posted task is picked up by runOneReadyTask.
    if (fds[0].revents) {
        std::uint64_t count;
        [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
    }
    bool ran = false;
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            auto it = watches_.find(ids[i]);
            if (it == watches_.end())
                continue;
            handler = it->second.second;
        }
        handler();
        ran = true;
    }
    return ran;
}

int ManualMainQueue::runUntilIdle()
{
    int ran = 0;
    for (;;) {
        // One unit of work per pass, in this order: tasks, then one due timer, then descriptors
        // without blocking; when none is left but an answer is still expected, poll blocks up to 5
        // ms and is woken by the post that postAnswer makes.
        if (runOneReadyTask() || runOneDueTimer() || pollDescriptors(0))
            ++ran;
        else if (awaitsAnswer())
            pollDescriptors(5);
        else
            return ran;
    }
}

void ManualMainQueue::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + seconds;
    }
    for (;;) {
        runUntilIdle();
        std::lock_guard lock(mutex_);
        auto it = timers_.begin();
        if (it == timers_.end() || it->first.first > target)
            break;
        // Example: at 0, with timers at 1 and 3, advance(5) sets the clock to 1 and the next pass
        // fires that timer, then does the same at 3, then stops since no timer is due by 5.
        now_ = std::max(now_, it->first.first);
    }
    {
        std::lock_guard lock(mutex_);
        now_ = target;
    }
    runUntilIdle();
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done, double realTimeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
    for (;;) {
        runUntilIdle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // Waits up to 20 ms in real time for a post or a watched descriptor instead of spinning.
        pollDescriptors(20);
    }
}

} // namespace tolvane
