#pragma once

#include "base/Disposable.h"
#include "base/Never.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tolvane {

// What a subscriber wants to hear. Any member may be left empty.
template <typename T, typename E = Never>
struct Handlers {
    std::function<void(const T&)> next;
    std::function<void(const E&)> failed;
    std::function<void()> completed;
};

namespace detail {

// The shared state of one subscription. Events are delivered under a
// recursive lock, so once `dispose` returns on one thread no handler is
// running or will run on another; a handler may dispose its own subscription.
template <typename T, typename E>
class Sink : public std::enable_shared_from_this<Sink<T, E>> {
public:
    explicit Sink(Handlers<T, E> handlers) : handlers_(std::move(handlers)) {}

    bool isAlive() const { return alive_.load(std::memory_order_acquire); }

    void next(const T& value)
    {
        std::lock_guard lock(mutex_);
        if (!alive_ || !handlers_.next)
            return;
        Delivery delivery(*this);
        handlers_.next(value);
    }

    void failed(const E& error)
    {
        terminate([&](Handlers<T, E>& h) {
            if (h.failed)
                h.failed(error);
        });
    }

    void completed()
    {
        terminate([](Handlers<T, E>& h) {
            if (h.completed)
                h.completed();
        });
    }

    void dispose()
    {
        Handlers<T, E> released;
        {
            std::lock_guard lock(mutex_);
            alive_ = false;
            // A handler running on this very thread must not be destroyed under its feet.
            if (depth_ == 0)
                released = std::move(handlers_);
        }
        disposeCleanup();
    }

    // The producer's clean-up; run at once when the subscription has already ended.
    void setCleanup(Disposable cleanup)
    {
        {
            std::lock_guard lock(mutex_);
            if (alive_) {
                cleanup_ = std::move(cleanup);
                return;
            }
        }
        cleanup.dispose();
    }

private:
    // Marks a handler as running; the outermost one to finish after the
    // subscription ended drops the handlers and what they captured.
    struct Delivery {
        explicit Delivery(Sink& sink) : sink(sink) { ++sink.depth_; }
        ~Delivery()
        {
            if (--sink.depth_ == 0 && !sink.alive_) {
                [[maybe_unused]] auto released = std::move(sink.handlers_);
            }
        }
        Sink& sink;
    };

    template <typename Deliver>
    void terminate(Deliver deliver)
    {
        {
            std::lock_guard lock(mutex_);
            if (!alive_)
                return;
            alive_ = false;
            Delivery delivery(*this);
            deliver(handlers_);
        }
        disposeCleanup();
    }

    void disposeCleanup()
    {
        Disposable cleanup;
        {
            std::lock_guard lock(mutex_);
            cleanup = std::exchange(cleanup_, Disposable());
        }
        cleanup.dispose();
    }

    std::recursive_mutex mutex_;
    std::atomic<bool> alive_{true};
    int depth_ = 0;
    Handlers<T, E> handlers_;
    Disposable cleanup_;
};

} // namespace detail

// The producer's side of a subscription. Copies refer to the same subscriber;
// events after a terminal event or after disposal are dropped.
template <typename T, typename E = Never>
class Observer {
public:
    explicit Observer(std::shared_ptr<detail::Sink<T, E>> sink) : sink_(std::move(sink)) {}

    void next(const T& value) const { sink_->next(value); }
    void completed() const { sink_->completed(); }
    void failed(const E& error) const { sink_->failed(error); }

    // Long-running producers poll this to stop early once nobody listens.
    bool isDisposed() const { return !sink_->isAlive(); }

private:
    std::shared_ptr<detail::Sink<T, E>> sink_;
};

} // namespace tolvane
