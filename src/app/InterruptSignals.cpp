/*
 * Routes SIGINT and SIGTERM to a callback on the main loop while listen()'s Disposable is alive,
 * using two pipes and a detached watchdog thread. The handler only updates atomics and writes a
 * byte to each pipe; the main loop drains its pipe, acknowledges to the watchdog and calls the
 * callback. If no acknowledgement arrives within kGraceSeconds, a second signal comes, or nothing
 * is listening, the process ends as the signal's default would.
 */
#include "app/InterruptSignals.h"

#include "base/MainQueue.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr char kSignalled = 's';
constexpr char kTaken = 't';

// Written by the handler, so plain atomics and descriptors only.
std::atomic<bool> listening{false};
std::atomic<int> signalsSeen{0};
std::atomic<int> lastSignal{SIGINT};
int toMainLoop[2] = {-1, -1};
int toWatchdog[2] = {-1, -1};

void writeByte(int fd, char byte)
{
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
}

// The signal's own end: what the default action would have done.
[[noreturn]] void endNow(int number)
{
    static constexpr char kMessage[] = "\ntolvane: interrupted\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::signal(number, SIG_DFL);
    ::kill(::getpid(), number);
    ::_exit(128 + number);
}

void handle(int number)
{
    const int seen = signalsSeen.fetch_add(1) + 1;
    if (!listening.load() || seen > 1)
        endNow(number);
    lastSignal.store(number);
    writeByte(toWatchdog[1], kSignalled);
    writeByte(toMainLoop[1], kSignalled);
}

// Ends the process when the main loop has not taken a signal in time.
void watch()
{
    for (;;) {
        char byte = 0;
        if (::read(toWatchdog[0], &byte, 1) != 1)
            continue;
        if (byte != kSignalled)
            continue;
        pollfd taken{toWatchdog[0], POLLIN, 0};
        for (;;) {
            if (::poll(&taken, 1, InterruptSignals::kGraceSeconds * 1000) <= 0)
                endNow(lastSignal.load());
            if (::read(toWatchdog[0], &byte, 1) == 1 && byte == kTaken)
                break;
        }
    }
}

bool setUp()
{
    // The main-loop end is non-blocking so the drain loop in listen stops once empty; the watchdog
    // end blocks so its thread sleeps in read.
    if (::pipe2(toMainLoop, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(toWatchdog, O_CLOEXEC) != 0)
        return false;
    try {
        std::thread(watch).detach();
    } catch (const std::system_error&) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

} // namespace

Disposable InterruptSignals::listen(std::function<void()> onInterrupt)
{
    // Set up once per process; if a pipe or the thread cannot be made, no handler is installed,
    // listen returns an empty Disposable and the signals keep their default action.
    static const bool ready = setUp();
    if (!ready)
        return Disposable();
    auto watch = MainQueue::shared().watchReadable(toMainLoop[0], [onInterrupt = std::move(onInterrupt)] {
        char buffer[16];
        bool signalled = false;
        while (::read(toMainLoop[0], buffer, sizeof buffer) > 0)
            signalled = true;
        if (!signalled)
            return;
        writeByte(toWatchdog[1], kTaken);
        onInterrupt();
    });
    listening.store(true);
    // Disposing clears listening first, so a later signal ends the process instead of reaching a
    // callback that is gone.
    return Disposable([watch] {
        listening.store(false);
        watch.dispose();
    });
}

} // namespace tolvane
