/*
 * Counts pieces of work and tells listeners, on the main queue, when the count falls to zero.
 * Tokens share the State and call its `end` when dropped. `end` numbers each fall and posts a
 * delivery tagged with that number, and `deliver` acts only if the count is still zero and no
 * later fall happened. `whenOver` listeners stay until their disposable runs, while `whenIdle`
 * waiters are taken out and run once. Callbacks are copied out under the lock and called after it
 * is released.
 */
#include "base/WorkInProgress.h"

#include "base/MainQueue.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvane {

struct WorkInProgress::State : std::enable_shared_from_this<State> {
    mutable std::mutex mutex;
    std::size_t count = 0;
    // Each fall to none is numbered: a delivery posted for an earlier one,
    // or work that began again meanwhile, tells nothing.
    std::uint64_t falls = 0;
    std::map<std::uint64_t, std::function<void()>> listeners;
    std::uint64_t nextListener = 0;
    std::vector<std::function<void()>> waiters;

    void begin()
    {
        std::lock_guard lock(mutex);
        ++count;
    }

    void end()
    {
        std::uint64_t fall = 0;
        {
            std::lock_guard lock(mutex);
            if (--count > 0)
                return;
            // For example, when the count goes from 1 to 0, `falls` goes from, say, 3 to 4, and a
            // delivery for fall 4 is posted.
            fall = ++falls;
            // With no one to tell, the queue is spared a turn.
            if (listeners.empty() && waiters.empty())
                return;
        }
        post(fall, true);
    }

    void post(std::uint64_t fall, bool toListeners)
    {
        // The weak reference means a queued delivery does not keep a destroyed WorkInProgress's
        // state alive.
        std::weak_ptr<State> weak = shared_from_this();
        MainQueue::shared().post([weak, fall, toListeners] {
            if (auto self = weak.lock())
                self->deliver(fall, toListeners);
        });
    }

    void deliver(std::uint64_t fall, bool toListeners)
    {
        std::vector<std::function<void()>> told;
        {
            std::lock_guard lock(mutex);
            // If fall 4 was posted and work then began and ended again, `falls` is 5: the delivery
            // for 4 returns and the one for 5 tells.
            if (count > 0 || fall != falls)
                return;
            // Waiters are swapped out so each runs once, while listeners are copied and stay
            // registered.
            told.swap(waiters);
            // `whenIdle` posts with false, so listeners hear only of real falls, not of a waiter
            // that arrived while idle.
            if (toListeners)
                for (const auto& [id, listener] : listeners)
                    told.push_back(listener);
        }
        for (const auto& over : told)
            over();
    }
};

WorkInProgress::Token& WorkInProgress::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        // Assigning over a token ends the piece it held before it takes the other's.
        end();
        state_ = std::move(other.state_);
    }
    return *this;
}

WorkInProgress::Token::~Token()
{
    end();
}

void WorkInProgress::Token::end()
{
    // The exchange makes ending idempotent, so a second `end` or the destructor after `end` does
    // nothing.
    if (auto state = std::exchange(state_, nullptr))
        state->end();
}

WorkInProgress::WorkInProgress() : state_(std::make_shared<State>()) {}

WorkInProgress::~WorkInProgress() = default;

WorkInProgress& WorkInProgress::shared()
{
    // Lives as long as the process: tokens are dropped on threads that may outlast main.
    static auto* work = new WorkInProgress();
    return *work;
}

WorkInProgress::Token WorkInProgress::begin()
{
    state_->begin();
    return Token(state_);
}

Disposable WorkInProgress::whenOver(std::function<void()> over)
{
    std::lock_guard lock(state_->mutex);
    // Ids only increase, so a disposable erases only its own listener.
    const auto id = state_->nextListener++;
    state_->listeners.emplace(id, std::move(over));
    std::weak_ptr<State> weak = state_;
    // The weak reference means disposing after the WorkInProgress is gone does nothing.
    return Disposable([weak, id] {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->listeners.erase(id);
        }
    });
}

void WorkInProgress::whenIdle(std::function<void()> done)
{
    std::uint64_t fall = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->waiters.push_back(std::move(done));
        // While work is under way, the waiter is left for the delivery that `end` posts at the
        // next fall; `end` sees the waiter and posts.
        if (state_->count > 0)
            return;
        // If work begins and ends before the queue turns, this delivery is dropped, and the one
        // posted by that `end` runs the waiter instead.
        fall = state_->falls;
    }
    state_->post(fall, false);
}

std::size_t WorkInProgress::count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

} // namespace tolvane
