#pragma once

#include "base/Disposable.h"
#include "base/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

// The main thread's queue: the application's event loop, or a manual loop in tests.
// Everything that touches shared state or a view runs here.
class MainQueue : public Scheduler {
public:
    // Runs the task once, `seconds` after now; disposing cancels it. Any thread.
    virtual Disposable postAfter(double seconds, std::function<void()> task) = 0;

    // Seconds on a monotonic clock (virtual in tests).
    virtual double now() const = 0;

    // Calls `onReadable` on this queue whenever the descriptor has data to read,
    // until disposed. Main thread only.
    virtual Disposable watchReadable(int fd, std::function<void()> onReadable) = 0;

    // Work on another thread announces with `expectAnswer` that it will post
    // one answer here through `postAnswer`, with the ticket it was given. A
    // manual loop in tests counts as idle only once the expected answers have
    // run; the application's loop just posts them.
    virtual std::uint64_t expectAnswer() { return 0; }
    virtual void postAnswer(std::uint64_t /*ticket*/, std::function<void()> task) { post(std::move(task)); }

    // The queue of this process; installed once at start (the application, or a test fixture).
    static MainQueue& shared();
    static std::shared_ptr<MainQueue> sharedPointer();
    static void install(std::shared_ptr<MainQueue> queue);
};

} // namespace tolvane
