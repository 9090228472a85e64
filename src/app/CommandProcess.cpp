/*
 * Runs a command in a forked child and has this process wait for either the child's own exit
 * status, sent through a close-on-exec pipe, or a SIGINT or SIGTERM read through a signalfd. The
 * stopping signals are blocked before the fork, so they queue for the signalfd instead of ending
 * this process; the child puts the previous mask back before running the command. When the pipe or
 * the fork cannot be made, the command runs here instead. On a signal this process returns at once
 * with 128 plus its number, without waiting for the child.
 */
#include "app/CommandProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {

namespace {

// A signal ignored from the start, as in a background job, stays ignored.
bool ignored(int number)
{
    struct sigaction current {};
    return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

int waitForEnd(pid_t child)
{
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    // A child ended by a signal gives 128 plus its number, so SIGINT (2) gives 130, the same form
    // `awaitReport` uses.
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

int awaitReport(pid_t child, int report, int signals)
{
    pollfd waiting[] = {{report, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // Any poll failure other than an interruption falls back to a blocking wait for the
            // child.
            return waitForEnd(child);
        }
        signalfd_siginfo signal{};
        // The signal is checked before the report, so a signal that arrives together with a report
        // still decides the status.
        if ((waiting[1].revents & POLLIN) && ::read(signals, &signal, sizeof signal) == sizeof signal) {
            if (signal.ssi_code != SI_KERNEL)
                ::kill(child, int(signal.ssi_signo));
            return 128 + int(signal.ssi_signo);
        }
        // POLLHUP covers a child that ended without writing: the read end then reads zero bytes.
        if (waiting[0].revents & (POLLIN | POLLHUP)) {
            int status = 0;
            if (::read(report, &status, sizeof status) == sizeof status)
                return status;
            // No report: the child ended before it could give one, and so completely.
            return waitForEnd(child);
        }
    }
}

} // namespace

int CommandProcess::run(const std::function<int()>& command)
{
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int number : {SIGINT, SIGTERM}) {
        if (!ignored(number))
            sigaddset(&stopping, number);
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return command();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &stopping, &previous);
    // Flushed before forking, so output still buffered here is not written a second time by the
    // child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        const int status = command();
        std::fflush(nullptr);
        [[maybe_unused]] auto written = ::write(report[1], &status, sizeof status);
        std::exit(status);
    }
    ::close(report[1]);
    // The signalfd is made only when the fork succeeded; if it cannot be made, the code falls back
    // to `waitForEnd` below.
    const int signals = child > 0 ? ::signalfd(-1, &stopping, SFD_CLOEXEC) : -1;
    int status = 0;
    if (signals >= 0) {
        status = awaitReport(child, report[0], signals);
        ::close(signals);
    }
    ::close(report[0]);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0)
        return command();
    return signals >= 0 ? status : waitForEnd(child);
}

} // namespace tolvane
