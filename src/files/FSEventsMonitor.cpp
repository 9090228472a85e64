#include "files/FSEventsMonitor.h"

#include "base/BackgroundQuery.h"
#include "base/MainQueue.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace tolvane {

static_assert(FSEventsMonitor::kEventFlagEventsDropped == IN_Q_OVERFLOW);

namespace {

// Whole-file changes only: a file being written is reported once it is
// closed, not at every write, so a reader never chases a half-written file.
constexpr std::uint32_t kWatchedChanges = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::atomic<std::uint64_t> lastEventId{0};

std::uint64_t nextEventId()
{
    return lastEventId.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string childPath(const std::string& folder, const char* name, std::size_t length)
{
    std::string child(name, strnlen(name, length));
    if (child.empty())
        return folder;
    return folder == "/" ? folder + child : folder + "/" + child;
}

// One inotify instance and what its watch descriptors stand for.
struct Stream {
    int fd = -1;
    std::vector<std::string> folders;
    std::map<int, std::string> folderOfWatch;
    bool closed = false;

    ~Stream() { close(); }

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        closed = true;
    }

    bool open(const std::vector<std::string>& paths)
    {
        if (paths.empty())
            return false;
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0)
            return false;
        for (const auto& path : paths) {
            auto folder = withoutTrailingSlashes(path);
            int wd = inotify_add_watch(fd, folder.c_str(), kWatchedChanges);
            if (wd < 0)
                return false;
            // The same folder twice shares one watch; keep the first name.
            if (folderOfWatch.emplace(wd, folder).second)
                folders.push_back(folder);
        }
        return true;
    }

    // Reads everything queued and hands it over in the kernel's order. The
    // observer may dispose the subscription (closing the stream) at any event.
    void drain(const Observer<FSEventsMonitor::Event, FSEventsMonitor::MonitorError>& observer)
    {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!closed) {
            auto length = ::read(fd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return;
            for (char* at = buffer; at < buffer + length && !closed;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                deliver(*event, observer);
            }
        }
    }

    void deliver(const inotify_event& event,
                 const Observer<FSEventsMonitor::Event, FSEventsMonitor::MonitorError>& observer)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& folder : folders) {
                if (closed)
                    return;
                observer.next({nextEventId(), folder, event.mask});
            }
            return;
        }
        // The kernel's own bookkeeping after a watched folder went away.
        if (event.mask & IN_IGNORED)
            return;
        auto folder = folderOfWatch.find(event.wd);
        if (folder == folderOfWatch.end())
            return;
        observer.next({nextEventId(), childPath(folder->second, event.name, event.len), event.mask});
    }
};

} // namespace

std::string FSEventsMonitor::Event::description() const
{
    return std::to_string(eventId) + " - " + std::to_string(eventFlags) + " - " + eventPath;
}

namespace {

using Monitored = Observer<FSEventsMonitor::Event, FSEventsMonitor::MonitorError>;

// Hands an open stream's events to `observer`, on the main queue, until disposed.
Disposable follow(std::shared_ptr<Stream> stream, const Monitored& observer)
{
    // The watch holds the stream only weakly: the subscription owns it.
    auto watch = MainQueue::shared().watchReadable(stream->fd, [weak = std::weak_ptr<Stream>(stream), observer] {
        if (auto stream = weak.lock())
            stream->drain(observer);
    });
    return Disposable([stream, watch] {
        watch.dispose();
        stream->close();
    });
}

std::shared_ptr<Stream> openStream(const std::vector<std::string>& paths)
{
    auto stream = std::make_shared<Stream>();
    if (!stream->open(paths))
        stream->close();
    return stream;
}

} // namespace

Signal<FSEventsMonitor::Event, FSEventsMonitor::MonitorError> FSEventsMonitor::eventSignal(
    std::vector<std::string> paths, std::uint64_t /*sinceWhen*/)
{
    return Signal<Event, MonitorError>([paths = std::move(paths)](Observer<Event, MonitorError> observer) {
        auto stream = openStream(paths);
        if (stream->closed) {
            observer.failed(MonitorError::UnableToOpenStream);
            return Disposable();
        }
        return follow(stream, observer);
    });
}

Signal<FSEventsMonitor::Event, FSEventsMonitor::MonitorError> FSEventsMonitor::eventSignalOpenedInBackground(
    std::vector<std::string> paths, std::uint64_t /*sinceWhen*/)
{
    return Signal<Event, MonitorError>([paths = std::move(paths)](Observer<Event, MonitorError> observer) {
        // Main thread only, like the subscription: what the stream became once it is open.
        struct Following {
            bool disposed = false;
            Disposable events;
        };
        auto following = std::make_shared<Following>();
        BackgroundQuery::ask([paths] { return openStream(paths); },
                             [following, observer](std::shared_ptr<Stream> stream) {
                                 if (following->disposed)
                                     return;
                                 if (stream->closed)
                                     return observer.failed(MonitorError::UnableToOpenStream);
                                 following->events = follow(stream, observer);
                             });
        return Disposable([following] {
            following->disposed = true;
            following->events.dispose();
        });
    });
}

} // namespace tolvane
