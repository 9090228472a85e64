// Runs the recent list as the application does (Qt's event loop, Final Cut
// Pro's list read from XDG_CONFIG_HOME, every entry probed every five seconds)
// for SECONDS and reports how long the main loop went without turning, from a
// heartbeat every 10 ms, when the list was complete, and what the process
// cost at rest: processor time over the second half of the run and its peak
// resident memory.
//   recents_stall SECONDS [ENTRIES]
// With ENTRIES it ends as soon as the list holds that many, so that hyperfine
// can time the start.

#include "base/MainQueue.h"
#include "platform/QtMainQueue.h"
#include "platform/RecentDocumentsStore.h"
#include "recents/LibraryDocumentController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace tolvane;

namespace {

double processorSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

rusage usageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: recents_stall SECONDS [ENTRIES]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::size_t expected = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
    constexpr int kBeatMilliseconds = 10;
    constexpr qint64 kStallMilliseconds = 100;
    QCoreApplication application(argc, argv);
    MainQueue::install(std::make_shared<QtMainQueue>());

    QElapsedTimer clock;
    clock.start();
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>());
    const qint64 created = clock.elapsed();

    qint64 longest = 0, longestAt = 0, stalled = 0, last = clock.elapsed();
    int stalls = 0;
    // The list is complete at its last change.
    std::size_t entries = controller.fcpRecentLibraries().count();
    qint64 completeAt = created;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 late = now - last - kBeatMilliseconds;
        last = now;
        if (late > longest) {
            longest = late;
            longestAt = now;
        }
        if (late >= kStallMilliseconds) {
            ++stalls;
            stalled += late;
        }
        if (controller.fcpRecentLibraries().count() != entries) {
            entries = controller.fcpRecentLibraries().count();
            completeAt = now;
        }
        if (expected && entries >= expected && !controller.hasPendingListChanges())
            QCoreApplication::quit();
    });
    double restStartedAt = 0;
    double processorAtRestStart = 0;
    QTimer::singleShot(int(seconds * 500), [&] {
        restStartedAt = double(clock.elapsed()) / 1000;
        processorAtRestStart = processorSeconds(usageNow());
    });
    beat.start(kBeatMilliseconds);
    QTimer::singleShot(int(seconds * 1000), &application, &QCoreApplication::quit);
    application.exec();
    const rusage end = usageNow();
    const double rest = double(clock.elapsed()) / 1000 - restStartedAt;
    // Ended early (ENTRIES), before any rest: the share is over the whole run.
    if (restStartedAt == 0)
        processorAtRestStart = 0;
    std::printf("entries %zu; controller made in %lld ms; list complete at %.2f s; over %.0f s the loop stalled at "
                "most %lld ms (ending %.1f s in), %d times for %lld ms or more, %lld ms in all; at rest (second half) "
                "%.2f %% of a core; peak resident %.1f MB\n",
                controller.fcpRecentLibraries().count(), static_cast<long long>(created), double(completeAt) / 1000,
                seconds, static_cast<long long>(longest), double(longestAt) / 1000, stalls,
                static_cast<long long>(kStallMilliseconds), static_cast<long long>(stalled),
                100 * (processorSeconds(end) - processorAtRestStart) / rest, double(end.ru_maxrss) / 1024);
    return 0;
}
