/*
 * Wraps a producer function that is called once per observe, with an Observer over a fresh Sink;
 * the Disposable it returns becomes that sink's clean-up. map, mapError, filter and observeOn each
 * build a new Signal whose producer observes the source and forwards events. Each returns the
 * source subscription as its clean-up, so ending the outer subscription ends the inner one too.
 */
#pragma once

#include "base/Disposable.h"
#include "base/Never.h"
#include "base/Observer.h"
#include "base/Scheduler.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tolvane {

// A cold stream of values that ends with completion or with one typed failure.
// Each subscriber starts the producer afresh; disposing the subscription ends
// it and runs the producer's clean-up once. A terminal event does the same.
template <typename T, typename E = Never>
class Signal {
public:
    using Value = T;
    using Error = E;
    using Producer = std::function<Disposable(Observer<T, E>)>;

    // Held through a shared pointer so copies of a signal, including those captured by operators,
    // share one producer.
    explicit Signal(Producer producer) : producer_(std::make_shared<Producer>(std::move(producer))) {}

    static Signal just(T value)
    {
        // Both events arrive synchronously inside observe, before it returns.
        return Signal([value](Observer<T, E> observer) {
            observer.next(value);
            observer.completed();
            return Disposable();
        });
    }

    static Signal failure(E error)
    {
        return Signal([error](Observer<T, E> observer) {
            observer.failed(error);
            return Disposable();
        });
    }

    static Signal empty()
    {
        return Signal([](Observer<T, E> observer) {
            observer.completed();
            return Disposable();
        });
    }

    Disposable observe(Handlers<T, E> handlers) const
    {
        auto sink = std::make_shared<detail::Sink<T, E>>(std::move(handlers));
        // The producer runs synchronously here; a producer that has already ended the sink, as
        // just, failure and empty do, gets its clean-up disposed at once by setCleanup.
        sink->setCleanup((*producer_)(Observer<T, E>(sink)));
        return Disposable([sink] { sink->dispose(); });
    }

    Disposable observeValues(std::function<void(const T&)> next) const
    {
        return observe({.next = std::move(next)});
    }

    // Every event is delivered by `scheduler` instead of the producer's thread.
    // Events still queued when the subscription ends are dropped.
    Signal observeOn(std::shared_ptr<Scheduler> scheduler) const
    {
        auto source = *this;
        return Signal([source, scheduler](Observer<T, E> observer) {
            // Each posted task captures the outer observer, so an event still queued when the
            // outer subscription ends reaches a dead sink and is dropped; the producer's thread
            // only posts.
            return source.observe({
                .next = [scheduler, observer](const T& value) {
                    scheduler->post([observer, value] { observer.next(value); });
                },
                .failed = [scheduler, observer](const E& error) {
                    scheduler->post([observer, error] { observer.failed(error); });
                },
                .completed = [scheduler, observer] {
                    scheduler->post([observer] { observer.completed(); });
                },
            });
        });
    }

    // U is deduced from the transform's result; failure and completion pass through unchanged.
    template <typename F, typename U = std::invoke_result_t<F, const T&>>
    Signal<U, E> map(F transform) const
    {
        auto source = *this;
        return Signal<U, E>([source, transform](Observer<U, E> observer) {
            return source.observe({
                .next = [observer, transform](const T& value) { observer.next(transform(value)); },
                .failed = [observer](const E& error) { observer.failed(error); },
                .completed = [observer] { observer.completed(); },
            });
        });
    }

    template <typename F, typename D = std::invoke_result_t<F, const E&>>
    Signal<T, D> mapError(F transform) const
    {
        auto source = *this;
        return Signal<T, D>([source, transform](Observer<T, D> observer) {
            return source.observe({
                .next = [observer](const T& value) { observer.next(value); },
                .failed = [observer, transform](const E& error) { observer.failed(transform(error)); },
                .completed = [observer] { observer.completed(); },
            });
        });
    }

    Signal filter(std::function<bool(const T&)> predicate) const
    {
        auto source = *this;
        return Signal([source, predicate](Observer<T, E> observer) {
            // Failure and completion are forwarded as they are; only next is replaced, dropping
            // values the predicate rejects.
            auto handlers = forwardTo(observer);
            handlers.next = [observer, predicate](const T& value) {
                if (predicate(value))
                    observer.next(value);
            };
            return source.observe(std::move(handlers));
        });
    }

private:
    static Handlers<T, E> forwardTo(Observer<T, E> observer)
    {
        return {
            .next = [observer](const T& value) { observer.next(value); },
            .failed = [observer](const E& error) { observer.failed(error); },
            .completed = [observer] { observer.completed(); },
        };
    }

    std::shared_ptr<Producer> producer_;
};

} // namespace tolvane
