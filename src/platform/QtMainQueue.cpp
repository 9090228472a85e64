/*
 * Runs tasks, delayed tasks and descriptor watches on Qt's event loop by tying each one to a
 * private QObject that lives on the main thread. post queues work to that object. postAfter posts
 * a step that starts a single-shot timer there. watchReadable makes that object the notifier's
 * parent. Delays are cancelled through a shared flag and watches through a guarded pointer. now()
 * reads a clock started by the constructor.
 */
#include "platform/QtMainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace tolvane {

struct QtMainQueue::Private {
    QObject context;  // lives on the main thread; tasks are queued to it
    QElapsedTimer clock;
};

QtMainQueue::QtMainQueue() : d_(std::make_unique<Private>())
{
    d_->clock.start();
}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(&d_->context, std::move(task), Qt::QueuedConnection);
}

Disposable QtMainQueue::postAfter(double seconds, std::function<void()> task)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Negative delays become zero and fractions of a millisecond round up, so 0.0015 s gives
    // ceil(1.5) = 2 ms and a task never runs early.
    auto milliseconds = static_cast<int>(std::ceil(std::max(seconds, 0.0) * 1000));
    // Timers belong to the main thread, so even a delay asked for elsewhere
    // is started there.
    post([this, milliseconds, cancelled, task = std::move(task)] {
        QTimer::singleShot(milliseconds, &d_->context, [cancelled, task] {
            if (!*cancelled)
                task();
        });
    });
    // Disposing only sets the flag; a timer already started still fires but skips the task.
    return Disposable([cancelled] { *cancelled = true; });
}

double QtMainQueue::now() const
{
    return static_cast<double>(d_->clock.nsecsElapsed()) / 1e9;
}

Disposable QtMainQueue::watchReadable(int fd, std::function<void()> onReadable)
{
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &d_->context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onReadable] { onReadable(); });
    QPointer<QSocketNotifier> guard(notifier);
    return Disposable([guard] {
        // The guard turns empty once the notifier has been deleted, so a dispose after that
        // touches nothing.
        if (guard) {
            guard->setEnabled(false);
            guard->deleteLater();
        }
    });
}

} // namespace tolvane
