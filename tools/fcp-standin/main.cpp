// A stand-in for Final Cut Pro: holds the libraries it is given the way the
// editor does, as far as Tolvane can see, until it is told to quit.

#include "HeldLibrary.h"
#include "StandinOptions.h"
#include "StandinReport.h"

#include "recents/FCPRecentLibraries.h"
#include "FCPRecentLibrariesWriter.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace standin;

enum class Quit { Cleanly, AsCrash };

sigset_t quitSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&signals, number);
    return signals;
}

// SIGUSR1 quits as a crash would; the other signals, and the end of
// --hold-for, quit cleanly.
Quit waitForQuit(const sigset_t& signals, std::optional<double> holdForSeconds)
{
    while (true) {
        int number = -1;
        if (holdForSeconds) {
            timespec timeout{};
            timeout.tv_sec = static_cast<time_t>(*holdForSeconds);
            timeout.tv_nsec = static_cast<long>(std::fmod(*holdForSeconds, 1.0) * 1e9);
            number = ::sigtimedwait(&signals, nullptr, &timeout);
            if (number < 0 && errno == EAGAIN)
                return Quit::Cleanly;
        } else if (::sigwait(&signals, &number) != 0) {
            number = -1;
        }
        if (number == SIGUSR1)
            return Quit::AsCrash;
        if (number > 0)
            return Quit::Cleanly;
    }
}

std::vector<std::unique_ptr<HeldLibrary>> holdAll(const StandinOptions& options, StandinReport& report)
{
    std::vector<std::unique_ptr<HeldLibrary>> held;
    for (const auto& library : options.libraries) {
        auto opened = HeldLibrary::open(library, options);
        if (auto* problem = std::get_if<std::string>(&opened)) {
            std::fprintf(stderr, "fcp-standin: %s: %s\n", library.c_str(), problem->c_str());
            report.line("refused " + library.string() + ": " + *problem);
            continue;
        }
        held.push_back(std::move(std::get<std::unique_ptr<HeldLibrary>>(opened)));
        // As the editor does: the library opened last is first in its list.
        const auto preferences = tolvane::FCPRecentLibraries::fcpPreferencesPath();
        if (!tolvane::FCPRecentLibrariesWriter::noteRecentLibrary(preferences, held.back()->path()).ok())
            std::fprintf(stderr, "fcp-standin: cannot record %s in %s\n", library.c_str(), preferences.c_str());
        report.line("held " + library.string());
    }
    return held;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = StandinOptions::parse({argv + 1, argv + argc});
    if (!options)
        return 2;
    // Blocked before anything is held, so that a quit request is never lost.
    const sigset_t signals = quitSignals();
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);

    StandinReport report(*options);
    auto held = holdAll(*options, report);
    report.ready();
    if (held.empty())
        return 3;

    const Quit quit = waitForQuit(signals, options->holdForSeconds);
    if (quit == Quit::Cleanly && !options->crash) {
        for (auto& library : held)
            library->closeCleanly();
    }
    held.clear();
    report.line("released");
    return 0;
}
