#pragma once

#include "base/Broadcaster.h"

namespace tolvane {

// A subject with a buffer of one: a new subscriber first receives the last value sent.
template <typename T, typename E = Never>
class ReplaySubject {
public:
    ReplaySubject() : core_(std::make_shared<detail::Broadcaster<T, E>>(true)) {}

    void send(const T& value) const { core_->send(value); }
    void sendFailed(const E& error) const { core_->sendFailed(error); }
    void sendCompleted() const { core_->sendCompleted(); }

    std::optional<T> last() const { return core_->last(); }
    Signal<T, E> signal() const { return core_->signal(); }

private:
    std::shared_ptr<detail::Broadcaster<T, E>> core_;
};

} // namespace tolvane
