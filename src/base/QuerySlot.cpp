#include "base/QuerySlot.h"

namespace tolvane {

struct QuerySlot::State {
    bool busy = false;
    Disposable slowTimer;
    Property<bool> answering{true};
};

QuerySlot::QuerySlot() : state_(std::make_shared<State>()) {}

QuerySlot::~QuerySlot()
{
    state_->slowTimer.dispose();
}

bool QuerySlot::busy() const
{
    return state_->busy;
}

Property<bool>& QuerySlot::answering()
{
    return state_->answering;
}

bool QuerySlot::begin()
{
    if (state_->busy)
        return false;
    state_->busy = true;
    std::weak_ptr<State> weakState = state_;
    state_->slowTimer = MainQueue::shared().postAfter(kNotAnsweringAfter, [weakState] {
        if (auto state = weakState.lock(); state && state->busy && state->answering.value())
            state->answering = false;
    });
    return true;
}

void QuerySlot::finish(State& state)
{
    state.busy = false;
    state.slowTimer.dispose();
    if (!state.answering.value())
        state.answering = true;
}

} // namespace tolvane
