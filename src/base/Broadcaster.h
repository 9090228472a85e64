#pragma once

#include "base/Observer.h"
#include "base/Signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace tolvane::detail {

// The hot core shared by subjects and properties: sends each event to the
// subscribers of the moment, optionally replaying the last value to newcomers.
// Sending and subscribing are serialised, so a newcomer never misses or
// repeats a value; handlers may send or subscribe again on the same thread.
template <typename T, typename E>
class Broadcaster : public std::enable_shared_from_this<Broadcaster<T, E>> {
public:
    explicit Broadcaster(bool replaysLast) : replaysLast_(replaysLast) {}

    void send(const T& value)
    {
        std::lock_guard lock(mutex_);
        if (terminal_)
            return;
        if (replaysLast_)
            last_ = value;
        for (const auto& [id, observer] : snapshot())
            observer.next(value);
    }

    void sendFailed(const E& error) { finish(Terminal(std::in_place_index<1>, error)); }
    void sendCompleted() { finish(Terminal(std::in_place_index<0>)); }

    std::optional<T> last() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

    Signal<T, E> signal()
    {
        std::weak_ptr<Broadcaster> weak = this->shared_from_this();
        return Signal<T, E>([weak](Observer<T, E> observer) {
            auto self = weak.lock();
            if (!self) {
                observer.completed();
                return Disposable();
            }
            return self->subscribe(observer);
        });
    }

private:
    using Terminal = std::variant<std::monostate, E>;

    Disposable subscribe(Observer<T, E> observer)
    {
        std::lock_guard lock(mutex_);
        if (last_)
            observer.next(*last_);
        if (terminal_) {
            deliverTerminal(observer, *terminal_);
            return Disposable();
        }
        auto id = nextId_++;
        observers_.emplace(id, observer);
        std::weak_ptr<Broadcaster> weak = this->shared_from_this();
        return Disposable([weak, id] {
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                self->observers_.erase(id);
            }
        });
    }

    void finish(Terminal terminal)
    {
        std::lock_guard lock(mutex_);
        if (terminal_)
            return;
        terminal_ = terminal;
        auto observers = std::move(observers_);
        observers_.clear();
        for (const auto& [id, observer] : observers)
            deliverTerminal(observer, terminal);
    }

    static void deliverTerminal(const Observer<T, E>& observer, const Terminal& terminal)
    {
        if (terminal.index() == 0)
            observer.completed();
        else
            observer.failed(std::get<1>(terminal));
    }

    // Handlers may subscribe or unsubscribe while a value goes out.
    std::map<std::uint64_t, Observer<T, E>> snapshot() const { return observers_; }

    const bool replaysLast_;
    mutable std::recursive_mutex mutex_;
    std::map<std::uint64_t, Observer<T, E>> observers_;
    std::uint64_t nextId_ = 0;
    std::optional<T> last_;
    std::optional<Terminal> terminal_;
};

} // namespace tolvane::detail
