// Runs the recent list as the application does (Qt's event loop, Final Cut
// Pro's list read from XDG_CONFIG_HOME, every entry probed every five seconds)
// for SECONDS and reports how long the main loop went without turning, from a
// heartbeat every 10 ms.
//   recents_stall SECONDS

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

using namespace tolvane;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: recents_stall SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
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
    });
    beat.start(kBeatMilliseconds);
    QTimer::singleShot(int(seconds * 1000), &application, &QCoreApplication::quit);
    application.exec();
    std::printf("entries %zu; controller made in %lld ms; over %.0f s the loop stalled at most %lld ms "
                "(ending %.1f s in), %d times for %lld ms or more, %lld ms in all\n",
                controller.fcpRecentLibraries().count(), static_cast<long long>(created), seconds,
                static_cast<long long>(longest), double(longestAt) / 1000, stalls, static_cast<long long>(kStallMilliseconds),
                static_cast<long long>(stalled));
    return 0;
}
