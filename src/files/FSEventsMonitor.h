#pragma once

#include "base/Signal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// Turns the kernel's file-system notifications (inotify) into a signal of
// per-file events for a list of folders, delivered on the main queue.
class FSEventsMonitor {
public:
    struct Event {
        std::uint64_t eventId = 0;
        std::string eventPath;
        // inotify's event mask, passed through.
        std::uint32_t eventFlags = 0;

        // "<eventId> - <eventFlags> - <eventPath>"
        std::string description() const;
        bool operator==(const Event&) const = default;
    };

    enum class MonitorError { UnableToOpenStream };

    // The starting identifier that means "changes from now on". inotify keeps
    // no history, so every subscription starts now whatever it is given.
    static constexpr std::uint64_t kEventIdSinceNow = ~std::uint64_t(0);

    // Set on the one event per watched folder that stands for events the
    // kernel dropped (its queue overflowed): anything in the folder may have
    // changed. Its value is inotify's IN_Q_OVERFLOW.
    static constexpr std::uint32_t kEventFlagEventsDropped = 0x00004000;

    // Reports changes of the entries directly inside each folder and of the
    // folder itself (deleted, moved away, unmounted), one event per change,
    // in order, from the subscription until it is disposed. Each subscription
    // opens its own inotify instance; it fails with UnableToOpenStream when
    // that cannot be set up for every folder. Subscribe and dispose on the
    // main thread.
    static Signal<Event, MonitorError> eventSignal(std::vector<std::string> paths, std::uint64_t sinceWhen);

    // eventSignal for folders on a file system that may not answer: adding a
    // watch looks the folder up, which waits for a hung share, so the stream
    // is set up on the background pool and events come from the moment it is
    // ready. Subscribe and dispose on the main thread.
    static Signal<Event, MonitorError> eventSignalOpenedInBackground(std::vector<std::string> paths,
                                                                     std::uint64_t sinceWhen);
};

} // namespace tolvane
