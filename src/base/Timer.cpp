#include "base/Timer.h"

#include <mutex>

namespace tolvane {

namespace {

struct TimerState : std::enable_shared_from_this<TimerState> {
    TimerState(double interval, std::shared_ptr<MainQueue> queue, Observer<double, Never> observer)
        : interval(interval), queue(std::move(queue)), observer(std::move(observer))
    {
    }

    void schedule()
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
        due += interval;
        std::weak_ptr<TimerState> weak = shared_from_this();
        pending = queue->postAfter(due - queue->now(), [weak] {
            if (auto self = weak.lock())
                self->fire();
        });
    }

    void fire()
    {
        observer.next(queue->now());
        schedule();
    }

    void stop()
    {
        Disposable toCancel;
        {
            std::lock_guard lock(mutex);
            stopped = true;
            toCancel = pending;
        }
        toCancel.dispose();
    }

    const double interval;
    const std::shared_ptr<MainQueue> queue;
    const Observer<double, Never> observer;
    std::mutex mutex;
    double due = 0;
    bool stopped = false;
    Disposable pending;
};

} // namespace

Signal<double, Never> Timer::every(double interval, std::shared_ptr<MainQueue> queue)
{
    return Signal<double, Never>([interval, queue](Observer<double, Never> observer) {
        auto state = std::make_shared<TimerState>(interval, queue, observer);
        state->due = queue->now();
        state->schedule();
        return Disposable([state] { state->stop(); });
    });
}

Signal<double, Never> Timer::every(double interval)
{
    return every(interval, MainQueue::sharedPointer());
}

} // namespace tolvane
