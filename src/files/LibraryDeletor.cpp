#include "files/LibraryDeletor.h"

#include "base/Localized.h"
#include "base/MainQueue.h"
#include "base/QuerySlot.h"
#include "base/SystemLog.h"
#include "base/Timer.h"
#include "files/TrashMover.h"
#include "files/TreeRemover.h"
#include "probe/LibraryBundle.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/TrashLocations.h"
#include "settings/PreferenceKeys.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using WatchEvent = LibraryDeletor::WatchEvent;
using Kind = WatchEvent::Kind;

// What tells the copy from another folder at the same path, or finds it
// under a new name: its inode, and its birth time where the file system
// keeps one, which a rename leaves alone but a new folder never shares.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<statx_timestamp> born;

    bool matches(const struct statx& status) const
    {
        if (makedev(status.stx_dev_major, status.stx_dev_minor) != device || status.stx_ino != inode)
            return false;
        if (!born || !(status.stx_mask & STATX_BTIME))
            return true;
        return status.stx_btime.tv_sec == born->tv_sec && status.stx_btime.tv_nsec == born->tv_nsec;
    }
};

std::optional<struct statx> statusOf(int folder, const char* name)
{
    struct statx status {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(folder, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
        return std::nullopt;
    return status;
}

std::optional<Identity> identityOf(const fs::path& path)
{
    auto status = statusOf(AT_FDCWD, path.c_str());
    if (!status || !S_ISDIR(status->stx_mode))
        return std::nullopt;
    Identity identity{makedev(status->stx_dev_major, status->stx_dev_minor), status->stx_ino, std::nullopt};
    if (status->stx_mask & STATX_BTIME)
        identity.born = status->stx_btime;
    return identity;
}

// The entry of `folder` that is the copy, if it is there.
std::optional<fs::path> findIn(const fs::path& folder, const Identity& identity)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return std::nullopt;
    std::optional<fs::path> found;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_ino != identity.inode || std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The listing's inode numbers can differ from the items' (overlays): ask the item.
        if (auto status = statusOf(::dirfd(listing), entry->d_name); status && identity.matches(*status)) {
            found = folder / entry->d_name;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

bool later(const timespec& time, const timespec& reference)
{
    return time.tv_sec > reference.tv_sec || (time.tv_sec == reference.tv_sec && time.tv_nsec > reference.tv_nsec);
}

// Whether a file below the folder open at `folderFd` was modified after
// `finished`, the marker's time: the copy keeps the original's times, so only
// later writes are that new. Folders do not count (opening a library adds
// entries), nor do the files the editor writes just by opening one.
bool changedBelow(int folderFd, const timespec& finished, bool top)
{
    static constexpr const char* kBookkeeping[] = {".lock", ".lock-info", ".lockinfo", "__Sync__", ".directory"};
    // A descriptor of its own: a duplicate would share, and move, the caller's reading position.
    const int listingFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listingFd < 0 ? nullptr : ::fdopendir(listingFd);
    if (!listing) {
        if (listingFd >= 0)
            ::close(listingFd);
        return true;  // what cannot be looked at may hold edits
    }
    bool changed = false;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (top && (std::strcmp(name, LibraryBundle::kMarkerName) == 0
                    || std::any_of(std::begin(kBookkeeping), std::end(kBookkeeping),
                                   [name](const char* own) { return std::strcmp(name, own) == 0; })))
            continue;
        struct stat status {};
        if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            changed = true;
        } else if (S_ISDIR(status.st_mode)) {
            const int child = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            changed = child < 0 || changedBelow(child, finished, false);
            if (child >= 0)
                ::close(child);
        } else {
            changed = later(status.st_mtim, finished);
        }
        if (changed)
            break;
    }
    ::closedir(listing);
    return changed;
}

bool wasChanged(int packageFd, const timespec& finished)
{
    return changedBelow(packageFd, finished, true);
}

// What a watch knows of its copy, and one tick of it. A tick reads and may
// remove files, so it runs on the background pool on a copy of this state;
// the state it leaves is taken over on the main queue. It holds no
// descriptor on the copy, which would keep the copy's volume from being
// unmounted: it goes by path and finds the copy again by its identity after a
// rename in its folder or a move to the Trash. A move to any other folder
// loses it, and the copy is left alone.
struct CopyState {
    fs::path watched;
    std::optional<Identity> identity;
    bool seen = false;

    // The event of this tick, if any.
    std::optional<WatchEvent> tick()
    {
        const auto here = statusOf(AT_FDCWD, watched.c_str());
        if (identity && !(here && identity->matches(*here))) {
            auto went = whereItWent();
            if (!went)
                return event(Kind::Vanished);
            watched = went->first;
            if (went->second == Kind::MovedToTrash)
                return event(Kind::MovedToTrash);
            return event(Kind::Moved);
        }
        if (!here)
            return event(Kind::Vanished);

        if (LibraryBundle::libraryOpenState(watched) != LibraryOpenState::Closed) {
            if (seen)
                return std::nullopt;
            seen = true;
            return event(Kind::SeenOpen);
        }
        if (!seen)
            return std::nullopt;
        if (!Defaults::shared()->boolForKey(PreferenceKeys::deleteTemps))
            return event(Kind::Kept);
        return event(deleteCopy());
    }

private:
    WatchEvent event(Kind kind) const { return {kind, watched}; }

    // Where the copy is now, when it is no longer at the watched path.
    std::optional<std::pair<fs::path, Kind>> whereItWent() const
    {
        if (auto renamed = findIn(watched.parent_path(), *identity))
            return std::pair{*renamed, Kind::Moved};
        for (const auto& trash : TrashLocations::trashFoldersFor(watched)) {
            if (auto trashed = findIn(trash / "files", *identity))
                return std::pair{*trashed, Kind::MovedToTrash};
        }
        return std::nullopt;
    }

    // Removes the copy, but only the very folder that was watched and only
    // while it carries the marker: deleting a real library would lose work.
    Kind deleteCopy()
    {
        const fs::path parent = watched.parent_path();
        const std::string name = watched.filename().string();
        const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd < 0)
            return logFailure({errno, watched.string()});
        const int packageFd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (packageFd < 0) {
            const int error = errno;
            ::close(parentFd);
            return logFailure({error, watched.string()});
        }
        Kind outcome = Kind::Deleted;
        struct stat marker {};
        const auto package = statusOf(packageFd, "");
        if (identity && !(package && identity->matches(*package))) {
            systemLog("Not deleting " + watched.string() + ": it is no longer the temporary copy that was watched");
            outcome = Kind::NotACopy;
        } else if (::fstatat(packageFd, LibraryBundle::kMarkerName, &marker, AT_SYMLINK_NOFOLLOW) != 0
                   || !S_ISREG(marker.st_mode)) {
            systemLog("Not deleting " + watched.string() + ": it carries no " + LibraryBundle::kMarkerName + " marker");
            outcome = Kind::NotACopy;
        } else if (wasChanged(packageFd, marker.st_mtim)) {
            outcome = keepChanges(parentFd, name);
        } else if (auto failure = TreeRemover::removeContents(packageFd, watched, LibraryBundle::kMarkerName)) {
            outcome = logFailure(*failure);
        } else if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
            outcome = logFailure({errno, watched.string()});
        }
        ::close(packageFd);
        ::close(parentFd);
        return outcome;
    }

    // Edits made in a copy are the user's work: they go to the Trash, where
    // the user can take them back, or stay where they are.
    Kind keepChanges(int parentFd, const std::string& name)
    {
        auto trashed = TrashMover::moveToTrash(parentFd, name, watched);
        if (!trashed) {
            systemLog("Keeping the changed copy " + watched.string()
                      + ": the Trash could not be used: " + std::strerror(trashed.error()));
            return Kind::ChangedKept;
        }
        systemLog("Moved the changed copy " + watched.string() + " to " + trashed.value().string());
        watched = trashed.value();
        return Kind::ChangedTrashed;
    }

    static Kind logFailure(const TreeRemover::Failure& failure)
    {
        systemLog("Unable to delete file:");
        systemLog(failure.description());
        return Kind::DeletionFailed;
    }
};

// One watched copy. Its ticks, the answers of their work and its events all
// come on the main queue; one tick's work at a time is out, so a share that
// stops answering holds up only this watch, which resumes when it answers.
class Watch : public std::enable_shared_from_this<Watch> {
public:
    Watch(fs::path path, Observer<WatchEvent, Never> observer) : observer_(std::move(observer))
    {
        state_.watched = std::move(path);
    }

    // Any thread: the copy's identity is asked for on the main queue, before the first tick.
    void start()
    {
        std::weak_ptr<Watch> weak = shared_from_this();
        MainQueue::shared().post([weak] {
            if (auto self = weak.lock())
                self->identify();
        });
        timer_ = Timer::every(LibraryDeletor::kTickInterval).observeValues([weak](double) {
            if (auto self = weak.lock())
                self->tick();
        });
    }

    void stop()
    {
        stopped_ = true;
        timer_.dispose();
    }

private:
    void identify()
    {
        if (stopped_)
            return;
        std::weak_ptr<Watch> weak = shared_from_this();
        slot_.ask([path = state_.watched] { return identityOf(path); },
                  [weak](std::optional<Identity> identity) {
                      if (auto self = weak.lock())
                          self->state_.identity = identity;
                  });
    }

    // A tick that finds the previous one still out is skipped.
    void tick()
    {
        if (stopped_)
            return;
        std::weak_ptr<Watch> weak = shared_from_this();
        slot_.ask(
            [state = state_]() mutable {
                auto event = state.tick();
                return std::pair{std::move(state), std::move(event)};
            },
            [weak](std::pair<CopyState, std::optional<WatchEvent>> answer) {
                if (auto self = weak.lock())
                    self->take(std::move(answer.first), answer.second);
            });
    }

    void take(CopyState state, const std::optional<WatchEvent>& event)
    {
        if (stopped_)
            return;
        state_ = std::move(state);
        if (!event)
            return;
        if (event->ends())
            stop();
        observer_.next(*event);
        if (event->ends())
            observer_.completed();
    }

    CopyState state_;
    QuerySlot slot_;
    std::atomic<bool> stopped_{false};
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

void LibraryDeletor::tellAboutChanges(const WatchEvent& event)
{
    if (event.kind == Kind::ChangedTrashed)
        Notifications::shared()->post({Localized::text("notice.trashedTitle"),
                                       Localized::format("notice.trashedBody", {event.path.string()}), {}},
                                      {});
    else if (event.kind == Kind::ChangedKept)
        Notifications::shared()->post({Localized::text("notice.keptTitle"),
                                       Localized::format("notice.keptBody", {event.path.string()}), {}},
                                      {});
}

void LibraryDeletor::watchForDeletion(const fs::path& path)
{
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The reactive runtime does not mark a subscription disposed when its
    // signal completes, so the handler notes the end for pruneObservers.
    auto subscription = watch(path).observe({
        .next = [this](const WatchEvent& event) {
            tellAboutChanges(event);
            pruneObservers();
        },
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
