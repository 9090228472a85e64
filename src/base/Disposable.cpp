#include "base/Disposable.h"

#include <atomic>
#include <mutex>

namespace tolvane {

struct Disposable::State {
    std::atomic<bool> disposed{false};
    std::function<void()> action;
};

Disposable::Disposable(std::function<void()> action) : state_(std::make_shared<State>())
{
    state_->action = std::move(action);
}

void Disposable::dispose() const
{
    if (!state_ || state_->disposed.exchange(true))
        return;
    // Only the winner of the exchange reaches this point, so the action is
    // moved out without a lock; dropping it releases what it captured.
    auto action = std::move(state_->action);
    if (action)
        action();
}

bool Disposable::isDisposed() const
{
    return state_ && state_->disposed.load();
}

} // namespace tolvane
