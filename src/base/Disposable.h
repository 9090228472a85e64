#pragma once

#include <functional>
#include <memory>

namespace tolvane {

// A handle on something that can be ended: a subscription, a timer, a watch.
// Copies share the same action, which runs at most once whichever copy is
// disposed, from whichever thread.
class Disposable {
public:
    Disposable() = default;
    explicit Disposable(std::function<void()> action);

    void dispose() const;
    bool isDisposed() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tolvane
