#pragma once

#include "base/Disposable.h"
#include "base/Signal.h"
#include "base/WorkInProgress.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

// Deletes Tolvane's temporary copies of libraries once the editor has opened
// one and closed it again, when the user wants that ("deleteTemps"). Each copy
// is checked every two seconds, on the background pool, one check at a time
// per copy: a share that stops answering delays its copies' checks and blocks
// nothing else, and nothing is deleted meanwhile. A copy given a new name in
// its folder is followed, one moved to the Trash, elsewhere or gone is let go.
// No descriptor is held on a copy, so its volume can always be unmounted.
// Only a package that still carries the copy marker at that moment is deleted,
// and only when the editor changed nothing in it since the copy was made: a
// changed copy goes to the Trash of its file system instead, or stays. The
// editor cannot open a copy while it is being deleted.
class LibraryDeletor {
public:
    // What a watch reports as it goes; the last event is one of the endings,
    // then the watch completes.
    struct WatchEvent {
        enum class Kind {
            SeenOpen,       // the editor has the copy open (or may have); again when it
                            // opened it just as it was about to be deleted
            Moved,          // the copy has a new name or place: `path`
            // Endings:
            Deleted,        // closed again and deleted
            Kept,           // closed again, and deleting is turned off
            DeletionFailed, // closed again, but it could not be removed entirely
            NotACopy,       // closed again, but it no longer carries the marker
            ChangedTrashed, // closed again after changes: moved by us to the Trash, `path`
            ChangedKept,    // closed again after changes, and the Trash could not be used
            MovedToTrash,
            Vanished,       // deleted, unmounted, or moved out of its folder
        };
        Kind kind;
        std::filesystem::path path;

        bool ends() const { return kind != Kind::SeenOpen && kind != Kind::Moved; }
        bool operator==(const WatchEvent&) const = default;
    };

    static constexpr double kTickInterval = 2.0;

    // Moments of a deletion, on the background pool, at which tests act (the
    // editor opening the copy again) to show what then happens: the copy was
    // found closed and is about to be locked; its removal is about to begin.
    enum class Step { Deciding, Removing };
    static void setStepHook(std::function<void(Step, const std::filesystem::path& copy)> hook);

    LibraryDeletor() = default;
    // Ends the watches still running.
    ~LibraryDeletor();
    LibraryDeletor(const LibraryDeletor&) = delete;
    LibraryDeletor& operator=(const LibraryDeletor&) = delete;

    // The one deleter of the process, created on first use.
    static LibraryDeletor& shared();

    // Watches the copy at `path` until it is deleted or let go. Any thread.
    // The watch is work in progress (WorkInProgress) until its end is pruned.
    void watchForDeletion(const std::filesystem::path& path);

    // Forgets the subscriptions of watches that have ended.
    void pruneObservers();

    // Watches that have not been pruned yet.
    std::size_t observerCount() const;

    // One watch as a signal: subscribing starts it (any thread; its events
    // come on the main queue), disposing stops it. watchForDeletion subscribes to
    // this; the command line subscribes itself to tell the user what happens.
    static Signal<WatchEvent, Never> watch(std::filesystem::path path);

private:
    struct Observation {
        Disposable subscription;
        std::shared_ptr<std::atomic<bool>> ended;
        WorkInProgress::Token work;
    };

    // A changed copy's fate is told with a notification.
    static void tellAboutChanges(const WatchEvent& event);

    mutable std::recursive_mutex lock_;
    std::vector<Observation> observers_;
};

} // namespace tolvane
