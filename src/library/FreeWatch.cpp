#include "library/FreeWatch.h"

#include "base/MainQueue.h"
#include "base/Timer.h"
#include "files/FSEventsMonitor.h"
#include "probe/LibraryBundle.h"

#include <memory>
#include <sys/stat.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using Outcome = FreeWatch::Outcome;

// One watch; its events, ticks and disposal all come on the main queue.
class Watch : public std::enable_shared_from_this<Watch> {
public:
    Watch(fs::path library, Observer<Outcome, Never> observer)
        : library_(std::move(library)), observer_(std::move(observer))
    {
    }

    void start()
    {
        struct stat status {};
        if (::stat(library_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return end(Outcome::Gone);
        device_ = status.st_dev;
        inode_ = status.st_ino;
        std::weak_ptr<Watch> weak = shared_from_this();
        auto check = [weak] {
            if (auto self = weak.lock())
                self->check();
        };
        // Without inotify (limits, some file systems) the probe alone answers.
        events_ = FSEventsMonitor::eventSignal({library_.string()}, FSEventsMonitor::kEventIdSinceNow)
                      .observe({.next = [check](const FSEventsMonitor::Event&) { check(); }});
        ticks_ = Timer::every(FreeWatch::kCheckInterval).observeValues([check](double) { check(); });
        check();
    }

    void stop()
    {
        confirmation_.dispose();
        events_.dispose();
        ticks_.dispose();
    }

private:
    // A rename, a move to the Trash or an unmount leaves another folder, or none, at the path.
    bool stillThere() const
    {
        struct stat status {};
        return ::stat(library_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
    }

    void check()
    {
        if (ended_)
            return;
        if (!stillThere())
            return end(Outcome::Gone);
        if (LibraryBundle::libraryOpenState(library_) != LibraryOpenState::Closed) {
            confirmation_.dispose();
            confirming_ = false;
            return;
        }
        if (confirming_)
            return;
        // A package being deleted loses its lock file first and looks free for
        // a moment: it counts as free only when it still is a little later.
        confirming_ = true;
        std::weak_ptr<Watch> weak = shared_from_this();
        confirmation_ = MainQueue::shared().postAfter(FreeWatch::kConfirmDelay, [weak] {
            if (auto self = weak.lock())
                self->confirm();
        });
    }

    void confirm()
    {
        confirming_ = false;
        if (ended_)
            return;
        if (!stillThere())
            return end(Outcome::Gone);
        if (LibraryBundle::libraryOpenState(library_) == LibraryOpenState::Closed)
            end(Outcome::Free);
    }

    void end(Outcome outcome)
    {
        // The subscriber may let go of the watch while it hears the outcome.
        auto self = shared_from_this();
        ended_ = true;
        stop();
        observer_.next(outcome);
        observer_.completed();
    }

    const fs::path library_;
    Observer<Outcome, Never> observer_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool ended_ = false;
    bool confirming_ = false;
    Disposable confirmation_;
    Disposable events_;
    Disposable ticks_;
};

} // namespace

Signal<Outcome, Never> FreeWatch::watch(fs::path library)
{
    return Signal<Outcome, Never>([library](Observer<Outcome, Never> observer) {
        auto watch = std::make_shared<Watch>(library, observer);
        watch->start();
        return Disposable([watch] { watch->stop(); });
    });
}

} // namespace tolvane
