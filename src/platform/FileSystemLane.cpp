#include "platform/FileSystemLane.h"

#include "platform/MountTable.h"
#include "platform/PathComponents.h"

#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

// The mount table, read again only when /proc/self/mountinfo signals a change.
class CachedMountPoints {
public:
    CachedMountPoints(pid_t owner, CachedMountPoints* parents)
        : owner(owner), parents(parents), fd_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
    {
    }

    const pid_t owner;
    // The parent process's table, kept reachable for a leak checker.
    CachedMountPoints* const parents;

    std::string deepestHolding(const std::filesystem::path& path)
    {
        std::lock_guard lock(mutex_);
        pollfd watch{fd_, POLLPRI, 0};
        if (fd_ < 0 || stale_ || (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)))) {
            points_ = read();
            stale_ = fd_ < 0;
        }
        std::string deepest = "/";
        std::size_t deepestLength = 0;
        for (const auto& point : points_) {
            const auto length = PathComponents::count(point);
            if (length > deepestLength && PathComponents::isWithin(path, point)) {
                deepest = point.string();
                deepestLength = length;
            }
        }
        return deepest;
    }

private:
    std::vector<std::filesystem::path> read()
    {
        if (fd_ < 0)
            return MountTable::mountPoints();
        std::string text;
        char buffer[16384];
        ::lseek(fd_, 0, SEEK_SET);
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return MountTable::parse(text);
    }

    std::mutex mutex_;
    int fd_;
    bool stale_ = true;
    std::vector<std::filesystem::path> points_;
};

// A child made by fork may live in a mount namespace of its own, and the
// parent's lock may have been held at that moment: it makes a table of its own.
CachedMountPoints& cache()
{
    static std::atomic<CachedMountPoints*> current{nullptr};
    auto* points = current.load();
    if (!points || points->owner != ::getpid()) {
        points = new CachedMountPoints(::getpid(), points);
        current.store(points);
    }
    return *points;
}

} // namespace

std::string FileSystemLane::of(const std::filesystem::path& path)
{
    return cache().deepestHolding(path.is_absolute() ? path : std::filesystem::path("/") / path);
}

} // namespace tolvane
