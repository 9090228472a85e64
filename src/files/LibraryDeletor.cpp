#include "files/LibraryDeletor.h"

#include "base/Localized.h"
#include "base/MainQueue.h"
#include "base/QuerySlot.h"
#include "base/SystemLog.h"
#include "base/Timer.h"
#include "files/TrashMover.h"
#include "files/TreeRemover.h"
#include "probe/LibraryBundle.h"
#include "probe/LibraryLock.h"
#include "platform/ExclusiveRename.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/TrashLocations.h"
#include "settings/PreferenceKeys.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <mutex>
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

// Whether an item below the folder open at `folderFd` changed after
// `marked`, the marker's change time. Every item of a copy was made, and its
// times copied, before the marker was written, and a change time cannot be
// set: a later one means an item written, renamed or added since, or a folder
// whose items were (its own change time moves when one is added, removed or
// renamed). Modification times say nothing here: the copy keeps the
// original's, and a file copied in keeps its own. The package folder itself
// does not count, nor the files at its top that the editor writes just by
// opening a library and the copy writes after its marker.
bool changedBelow(int folderFd, const timespec& marked, bool top)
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
        if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || later(status.st_ctim, marked)) {
            changed = true;
        } else if (S_ISDIR(status.st_mode)) {
            const int child = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            changed = child < 0 || changedBelow(child, marked, false);
            if (child >= 0)
                ::close(child);
        }
        if (changed)
            break;
    }
    ::closedir(listing);
    return changed;
}

bool wasChanged(int packageFd, const timespec& marked)
{
    return changedBelow(packageFd, marked, true);
}

// The name a copy has while it is being removed.
constexpr std::string_view kRemovingPrefix = ".tlvn-removing-";

std::mutex stepHookMutex;
std::function<void(LibraryDeletor::Step, const fs::path&)> stepHook;

void reachStep(LibraryDeletor::Step step, const fs::path& copy)
{
    std::function<void(LibraryDeletor::Step, const fs::path&)> hook;
    {
        std::lock_guard guard(stepHookMutex);
        hook = stepHook;
    }
    if (hook)
        hook(step, copy);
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
            // Another watch of the same copy is removing it: it goes, or comes back.
            if (went->first.filename().string().starts_with(kRemovingPrefix))
                return std::nullopt;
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
    // The editor must not open the copy meanwhile, or it would lose what it
    // writes there: the copy's lock is held from before the change check
    // until the copy is gone, and the copy is first given a hidden name, by
    // which no one looks for it, so removing its ".lock" lets no one in either.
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
        const Kind outcome = deleteOpened(parentFd, packageFd, name);
        ::close(packageFd);
        ::close(parentFd);
        return outcome;
    }

    Kind deleteOpened(int parentFd, int packageFd, const std::string& name)
    {
        const auto package = statusOf(packageFd, "");
        if (!package || (identity && !identity->matches(*package))) {
            systemLog("Not deleting " + watched.string() + ": it is no longer the temporary copy that was watched");
            return Kind::NotACopy;
        }
        reachStep(LibraryDeletor::Step::Deciding, watched);
        auto lock = LibraryLock::takeAt(packageFd);
        if (lock.state() == LibraryLock::State::Refused)
            return Kind::SeenOpen;  // opened again since it was found closed

        Hidden hidden(parentFd, name, *package, watched);
        if (hidden.swapped())
            return Kind::NotACopy;
        // Without a lock file there was nothing to hold: whoever opened the
        // copy before it was hidden holds the one they made.
        if (hidden && lock.state() == LibraryLock::State::NoLockFile
            && LibraryLock::takeAt(packageFd).state() == LibraryLock::State::Refused)
            return Kind::SeenOpen;

        struct stat marker {};
        if (::fstatat(packageFd, LibraryBundle::kMarkerName, &marker, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(marker.st_mode)) {
            systemLog("Not deleting " + watched.string() + ": it carries no " + LibraryBundle::kMarkerName + " marker");
            return Kind::NotACopy;
        }
        if (wasChanged(packageFd, marker.st_ctim))
            return keepChanges(parentFd, hidden);
        if (!hidden)
            return logFailure({hidden.error(), watched.string()});
        reachStep(LibraryDeletor::Step::Removing, watched);
        if (auto failure = TreeRemover::removeContents(packageFd, watched, LibraryBundle::kMarkerName))
            return logFailure(*failure);
        if (::unlinkat(parentFd, hidden.name().c_str(), AT_REMOVEDIR) != 0)
            return logFailure({errno, watched.string()});
        hidden.release();
        return Kind::Deleted;
    }

    // The copy under a hidden name of its own while it is being removed; it
    // gets its name back when it is not removed after all.
    class Hidden {
    public:
        Hidden(int parentFd, std::string name, const struct statx& package, fs::path& watched)
            : parentFd_(parentFd), name_(std::move(name)),
              hidden_(std::string(kRemovingPrefix) + std::to_string(package.stx_ino)), watched_(watched)
        {
            if (!ExclusiveRename::renameAt(parentFd_, name_.c_str(), parentFd_, hidden_.c_str())) {
                error_ = errno;
                return;
            }
            // Whatever had the name when it was renamed must be the copy that was opened.
            const auto renamed = statusOf(parentFd_, hidden_.c_str());
            swapped_ = !renamed || renamed->stx_ino != package.stx_ino || renamed->stx_dev_major != package.stx_dev_major
                       || renamed->stx_dev_minor != package.stx_dev_minor;
            if (swapped_)
                systemLog("Not deleting " + watched_.string() + ": another folder took its place");
        }
        ~Hidden()
        {
            if (error_ != 0 || released_ || ExclusiveRename::renameAt(parentFd_, hidden_.c_str(), parentFd_, name_.c_str()))
                return;
            systemLog("The temporary copy " + watched_.string() + " stays under the name " + hidden_ + ": "
                      + std::strerror(errno));
            watched_.replace_filename(hidden_);
        }
        Hidden(const Hidden&) = delete;
        Hidden& operator=(const Hidden&) = delete;

        explicit operator bool() const { return error_ == 0; }
        bool swapped() const { return swapped_; }
        int error() const { return error_; }
        // The copy's entry in its folder now.
        const std::string& name() const { return error_ == 0 ? hidden_ : name_; }
        // It is gone, or has gone elsewhere.
        void release() { released_ = true; }

    private:
        int parentFd_;
        std::string name_;
        std::string hidden_;
        int error_ = 0;
        bool swapped_ = false;
        bool released_ = false;
        fs::path& watched_;
    };

    // Edits made in a copy are the user's work: they go to the Trash, where
    // the user can take them back, or stay where they are.
    Kind keepChanges(int parentFd, Hidden& hidden)
    {
        auto trashed = TrashMover::moveToTrash(parentFd, hidden.name(), watched);
        if (!trashed) {
            systemLog("Keeping the changed copy " + watched.string()
                      + ": the Trash could not be used: " + std::strerror(trashed.error()));
            return Kind::ChangedKept;
        }
        hidden.release();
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

void LibraryDeletor::setStepHook(std::function<void(Step, const fs::path&)> hook)
{
    std::lock_guard guard(stepHookMutex);
    stepHook = std::move(hook);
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
    auto work = WorkInProgress::shared().begin();
    // Held until the watch is listed, so that an end on the main thread
    // meanwhile prunes it (and its work) rather than running before it.
    std::lock_guard guard(lock_);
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
    observers_.push_back({subscription, ended, std::move(work)});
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
