#include "files/LibraryDeletor.h"

#include "base/SystemLog.h"
#include "base/Timer.h"
#include "files/FileUtilities.h"
#include "files/TreeRemover.h"
#include "probe/LibraryBundle.h"
#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using WatchEvent = LibraryDeletor::WatchEvent;
using Kind = WatchEvent::Kind;

bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the folder open at `fd` is now, or nothing when it is gone or its
// path no longer leads to it.
std::optional<fs::path> currentPathOf(int fd)
{
    // A rename between reading the link and checking it: read once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat held {};
        if (::fstat(fd, &held) != 0 || held.st_nlink == 0)
            return std::nullopt;
        char buffer[PATH_MAX];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
            return std::nullopt;
        fs::path path(std::string(buffer, static_cast<size_t>(length)));
        struct stat there {};
        // Unreachable folders read as relative paths, deleted ones carry a suffix.
        if (path.is_absolute() && ::lstat(path.c_str(), &there) == 0 && sameItem(there, held))
            return path;
    }
    return std::nullopt;
}

bool itemExists(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// One watched copy. Its state is touched by its ticks and its disposal, both
// on the main queue once it has started.
class Watch : public std::enable_shared_from_this<Watch> {
public:
    Watch(fs::path path, Observer<WatchEvent, Never> observer) : watched_(std::move(path)), observer_(std::move(observer))
    {
    }

    ~Watch() { closeDescriptor(); }

    void start()
    {
        // Follows the copy through renames; without it the watch goes by path only.
        const int fd = ::open(watched_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        fd_.store(fd);
        std::weak_ptr<Watch> weak = shared_from_this();
        timer_ = Timer::every(LibraryDeletor::kTickInterval).observeValues([weak](double) {
            if (auto self = weak.lock())
                self->tick();
        });
    }

    void stop()
    {
        timer_.dispose();
        closeDescriptor();
    }

private:
    void closeDescriptor()
    {
        const int fd = fd_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    void tick()
    {
        fs::path current = watched_;
        if (const int fd = fd_.load(); fd >= 0) {
            auto path = currentPathOf(fd);
            if (!path)
                return end(Kind::Vanished);
            current = std::move(*path);
        }
        if (current != watched_) {
            watched_ = current;
            if (FileUtilities::isInTrash(current))
                return end(Kind::MovedToTrash);
            observer_.next({Kind::Moved, watched_});
            return;
        }
        if (!itemExists(watched_))
            return end(Kind::Vanished);

        if (LibraryBundle::libraryOpenState(watched_) != LibraryOpenState::Closed) {
            if (!seen_) {
                seen_ = true;
                observer_.next({Kind::SeenOpen, watched_});
            }
            return;
        }
        if (!seen_)
            return;
        if (!Defaults::shared()->boolForKey(PreferenceKeys::deleteTemps))
            return end(Kind::Kept);
        end(deleteCopy());
    }

    // Removes the copy, but only the very folder that was watched and only
    // while it carries the marker: deleting a real library would lose work.
    Kind deleteCopy()
    {
        const fs::path parent = watched_.parent_path();
        const std::string name = watched_.filename().string();
        const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd < 0)
            return logFailure({errno, watched_.string()});
        const int packageFd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (packageFd < 0) {
            const int error = errno;
            ::close(parentFd);
            return logFailure({error, watched_.string()});
        }
        Kind outcome = Kind::Deleted;
        struct stat package {}, held {}, marker {};
        const int fd = fd_.load();
        if (fd >= 0 && (::fstat(packageFd, &package) != 0 || ::fstat(fd, &held) != 0 || !sameItem(package, held))) {
            systemLog("Not deleting " + watched_.string() + ": it is no longer the temporary copy that was watched");
            outcome = Kind::NotACopy;
        } else if (::fstatat(packageFd, LibraryBundle::kMarkerName, &marker, AT_SYMLINK_NOFOLLOW) != 0
                   || !S_ISREG(marker.st_mode)) {
            systemLog("Not deleting " + watched_.string() + ": it carries no " + LibraryBundle::kMarkerName + " marker");
            outcome = Kind::NotACopy;
        } else if (auto failure = TreeRemover::removeContents(packageFd, watched_, LibraryBundle::kMarkerName)) {
            outcome = logFailure(*failure);
        } else if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
            outcome = logFailure({errno, watched_.string()});
        }
        ::close(packageFd);
        ::close(parentFd);
        return outcome;
    }

    static Kind logFailure(const TreeRemover::Failure& failure)
    {
        systemLog("Unable to delete file:");
        systemLog(failure.description());
        return Kind::DeletionFailed;
    }

    void end(Kind kind)
    {
        observer_.next({kind, watched_});
        observer_.completed();
    }

    fs::path watched_;
    bool seen_ = false;
    std::atomic<int> fd_{-1};
    Disposable timer_;
    Observer<WatchEvent, Never> observer_;
};

} // namespace

LibraryDeletor& LibraryDeletor::shared()
{
    // Lives as long as the process: watches run until they end or it quits.
    static auto* deletor = new LibraryDeletor();
    return *deletor;
}

LibraryDeletor::~LibraryDeletor()
{
    std::vector<Observation> observers;
    {
        std::lock_guard guard(lock_);
        observers.swap(observers_);
    }
    for (const auto& observation : observers)
        observation.subscription.dispose();
}

Signal<WatchEvent, Never> LibraryDeletor::watch(fs::path path)
{
    return Signal<WatchEvent, Never>([path](Observer<WatchEvent, Never> observer) {
        auto watch = std::make_shared<Watch>(path, observer);
        watch->start();
        return Disposable([watch] { watch->stop(); });
    });
}

void LibraryDeletor::watchForDeletion(const fs::path& path)
{
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The reactive runtime does not mark a subscription disposed when its
    // signal completes, so the handler notes the end for pruneObservers.
    auto subscription = watch(path).observe({
        .next = [this](const WatchEvent&) { pruneObservers(); },
        .completed =
            [this, ended] {
                ended->store(true);
                pruneObservers();
            },
    });
    std::lock_guard guard(lock_);
    observers_.push_back({subscription, ended});
}

void LibraryDeletor::pruneObservers()
{
    std::lock_guard guard(lock_);
    std::erase_if(observers_, [](const Observation& observation) {
        return observation.ended->load() || observation.subscription.isDisposed();
    });
}

std::size_t LibraryDeletor::observerCount() const
{
    std::lock_guard guard(lock_);
    return observers_.size();
}

} // namespace tolvane
