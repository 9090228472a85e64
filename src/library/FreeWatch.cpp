#include "library/FreeWatch.h"

#include "base/MainQueue.h"
#include "base/QuerySlot.h"
#include "base/Timer.h"
#include "files/FSEventsMonitor.h"
#include "platform/FileSystemLane.h"
#include "probe/LibraryBundle.h"

#include <memory>
#include <optional>
#include <utility>
#include <sys/stat.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using Outcome = FreeWatch::Outcome;

// What a look at the library finds.
enum class Finding { Gone, Held, Free };

// One watch; its events, ticks, answers and disposal all come on the main
// queue. Its looks at the library run on the background pool, one at a time:
// a look wanted while another is out is made once that one has answered.
class Watch : public std::enable_shared_from_this<Watch> {
public:
    Watch(fs::path library, Observer<Outcome, Never> observer)
        : library_(std::move(library)), observer_(std::move(observer)), slot_(FileSystemLane::of(library_))
    {
    }

    void start()
    {
        std::weak_ptr<Watch> weak = shared_from_this();
        slot_.ask([library = library_]() -> std::optional<std::pair<dev_t, ino_t>> {
                      struct stat status {};
                      if (::stat(library.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                          return std::nullopt;
                      return std::pair{status.st_dev, status.st_ino};
                  },
                  [weak](std::optional<std::pair<dev_t, ino_t>> identity) {
                      if (auto self = weak.lock())
                          self->identified(identity);
                  });
    }

    void stop()
    {
        ended_ = true;
        confirmation_.dispose();
        events_.dispose();
        ticks_.dispose();
    }

private:
    void identified(std::optional<std::pair<dev_t, ino_t>> identity)
    {
        if (ended_)
            return;
        if (!identity)
            return end(Outcome::Gone);
        identity_ = *identity;
        std::weak_ptr<Watch> weak = shared_from_this();
        auto look = [weak] {
            if (auto self = weak.lock())
                self->look();
        };
        // Without inotify (limits, some file systems) the probe alone answers.
        events_ = FSEventsMonitor::eventSignalOpenedInBackground({library_.string()}, FSEventsMonitor::kEventIdSinceNow)
                      .observe({.next = [look](const FSEventsMonitor::Event&) { look(); }});
        ticks_ = Timer::every(FreeWatch::kCheckInterval).observeValues([look](double) { look(); });
        look();
    }

    // A rename, a move to the Trash or an unmount leaves another folder, or none, at the path.
    static Finding find(const fs::path& library, std::pair<dev_t, ino_t> identity)
    {
        struct stat status {};
        if (::stat(library.c_str(), &status) != 0 || std::pair{status.st_dev, status.st_ino} != identity)
            return Finding::Gone;
        return LibraryBundle::libraryOpenState(library) == LibraryOpenState::Closed ? Finding::Free : Finding::Held;
    }

    void look()
    {
        if (ended_)
            return;
        std::weak_ptr<Watch> weak = shared_from_this();
        // A look asked once the confirmation is due is the confirming one.
        const bool confirms = confirmationDue_;
        const bool asked = slot_.ask([library = library_, identity = identity_] { return find(library, identity); },
                                     [weak, confirms](Finding finding) {
                                         if (auto self = weak.lock())
                                             self->found(finding, confirms);
                                     });
        if (!asked)
            lookAgain_ = true;
    }

    void found(Finding finding, bool confirms)
    {
        if (ended_)
            return;
        switch (finding) {
        case Finding::Gone:
            return end(Outcome::Gone);
        case Finding::Held:
            confirmation_.dispose();
            confirming_ = false;
            confirmationDue_ = false;
            break;
        case Finding::Free:
            if (confirms)
                return end(Outcome::Free);
            if (!confirming_)
                awaitConfirmation();
            break;
        }
        if (std::exchange(lookAgain_, false))
            look();
    }

    // A package being deleted loses its lock file first and looks free for
    // a moment: it counts as free only when it still is a little later.
    void awaitConfirmation()
    {
        confirming_ = true;
        std::weak_ptr<Watch> weak = shared_from_this();
        confirmation_ = MainQueue::shared().postAfter(FreeWatch::kConfirmDelay, [weak] {
            if (auto self = weak.lock()) {
                self->confirmationDue_ = true;
                self->look();
            }
        });
    }

    void end(Outcome outcome)
    {
        // The subscriber may let go of the watch while it hears the outcome.
        auto self = shared_from_this();
        stop();
        observer_.next(outcome);
        observer_.completed();
    }

    const fs::path library_;
    Observer<Outcome, Never> observer_;
    QuerySlot slot_;
    std::pair<dev_t, ino_t> identity_{};
    bool ended_ = false;
    bool confirming_ = false;
    bool confirmationDue_ = false;
    bool lookAgain_ = false;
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
