/*
 * Builds repeating tick signals on a MainQueue. `every` gives each subscriber its own TimerState,
 * which keeps one delayed post pending at a time and posts the next from `fire`, working each
 * deadline out from the previous deadline rather than from the current time. `shared` keeps one
 * such timer per queue and interval, feeding a Subject that each subscriber subscribes to. The map
 * holds only weak references, so a SharedTicks lives only while some subscription's disposable
 * still holds it.
 */
#include "base/Timer.h"

#include "base/Subject.h"

#include <map>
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
        // Advancing `due` by the interval keeps ticks on the first grid: with interval 1 and a
        // subscription at 10.0, the deadlines are 11, 12 and 13 even when a tick runs late, and an
        // overdue deadline gives a delay of zero or less.
        due += interval;
        // The posted callback holds only a weak reference, so a pending post does not keep the
        // state alive once the subscription's disposable is gone.
        std::weak_ptr<TimerState> weak = shared_from_this();
        pending = queue->postAfter(due - queue->now(), [weak] {
            if (auto self = weak.lock())
                self->fire();
        });
    }

    void fire()
    {
        // Runs without the mutex, so the observer may dispose its subscription from inside, which
        // locks in `stop`.
        observer.next(queue->now());
        schedule();
    }

    void stop()
    {
        // The pending disposable is copied under the lock and disposed outside it, so disposing
        // does not run while the mutex is held.
        Disposable toCancel;
        {
            std::lock_guard lock(mutex);
            // Setting `stopped` stops a `schedule` already running from `fire` on another path
            // from posting again.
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
        // Starting `due` at the current time puts the first tick one interval after the
        // subscription.
        state->due = queue->now();
        state->schedule();
        // This disposable holds the state strongly and is what keeps the timer alive.
        return Disposable([state] { state->stop(); });
    });
}

Signal<double, Never> Timer::every(double interval)
{
    return every(interval, MainQueue::sharedPointer());
}

namespace {

// One timer and the subscribers it ticks for; it stops with the last of them.
struct SharedTicks {
    Subject<double, Never> ticks;
    std::weak_ptr<MainQueue> queue;
    Disposable timer;
    ~SharedTicks() { timer.dispose(); }
};

} // namespace

Signal<double, Never> Timer::shared(double interval)
{
    return Signal<double, Never>([interval](Observer<double, Never> observer) {
        // Allocated and never freed. It is keyed by queue address and interval, and its entries
        // are weak and never erased.
        static auto* running = new std::map<std::pair<MainQueue*, double>, std::weak_ptr<SharedTicks>>;
        auto queue = MainQueue::sharedPointer();
        auto& slot = (*running)[{queue.get(), interval}];
        auto ticks = slot.lock();
        // A queue of the same address as one gone (a test's) starts afresh too.
        if (!ticks || ticks->queue.lock() != queue) {
            ticks = std::make_shared<SharedTicks>();
            ticks->queue = queue;
            std::weak_ptr<SharedTicks> weak = ticks;
            // The timer's callback reaches SharedTicks only weakly, so the timer that SharedTicks
            // itself holds does not keep it alive; its destructor disposes that timer.
            ticks->timer = every(interval, queue).observeValues([weak](double now) {
                if (auto strong = weak.lock())
                    strong->ticks.send(now);
            });
            slot = ticks;
        }
        auto subscription = ticks->ticks.signal().observeValues([observer](const double& now) { observer.next(now); });
        // The subscription keeps the timer going; the last one to go stops it.
        return Disposable([ticks, subscription] { subscription.dispose(); });
    });
}

} // namespace tolvane
