#pragma once

#include "base/Broadcaster.h"

namespace tolvane {

// Sends what is put into it to its current subscribers. Copies share one stream.
template <typename T, typename E = Never>
class Subject {
public:
    Subject() : core_(std::make_shared<detail::Broadcaster<T, E>>(false)) {}

    void send(const T& value) const { core_->send(value); }
    void sendFailed(const E& error) const { core_->sendFailed(error); }
    void sendCompleted() const { core_->sendCompleted(); }

    Signal<T, E> signal() const { return core_->signal(); }

private:
    std::shared_ptr<detail::Broadcaster<T, E>> core_;
};

} // namespace tolvane
