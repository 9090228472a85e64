#pragma once

#include "base/Broadcaster.h"

namespace tolvane {

// An observable value: each new subscriber receives the current value, then
// every assignment, also of an unchanged value. Assignment is thread-safe and
// delivers on the assigning thread. Subscribers complete when it dies.
template <typename T>
class Property {
public:
    explicit Property(T initial) : core_(std::make_shared<detail::Broadcaster<T, Never>>(true))
    {
        core_->send(initial);
    }
    ~Property() { core_->sendCompleted(); }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    T value() const { return *core_->last(); }
    void set(const T& value) { core_->send(value); }
    Property& operator=(const T& value)
    {
        set(value);
        return *this;
    }

    Signal<T, Never> signal() const { return core_->signal(); }

private:
    std::shared_ptr<detail::Broadcaster<T, Never>> core_;
};

} // namespace tolvane
