/*
 * Keeps at most one watch per library path and tells the user when a watched library becomes free.
 * `watch` stores a Pending entry holding a work-in-progress token and the FreeWatch subscription,
 * and appends the path to the observable waiting list. The subscription's outcome goes to
 * `becameFree`, which posts a notice and keeps the entry until the user answers, or to `done`,
 * which drops the entry. `stopWaiting` only edits the waiting list. Erasing the map entry is what
 * releases the token, so `pendingCount` covers both waiting watches and unanswered notices.
 */
#include "recents/LibraryFreeNotifier.h"

#include "base/Localized.h"
#include "library/FreeWatch.h"
#include "platform/Notifications.h"
#include "platform/DocumentController.h"

namespace tolvane {

namespace fs = std::filesystem;

LibraryFreeNotifier& LibraryFreeNotifier::shared()
{
    // Allocated with new and never deleted, so the destructor never runs for the shared notifier.
    static auto* notifier = new LibraryFreeNotifier();
    return *notifier;
}

LibraryFreeNotifier::~LibraryFreeNotifier()
{
    for (auto& [library, pending] : watches_)
        pending.subscription.dispose();
}

void LibraryFreeNotifier::watch(const fs::path& library)
{
    // This checks the map, not the waiting list, so a library whose notice still awaits an answer
    // is refused as well.
    if (watches_.contains(library))
        return;
    // Holds the place first: a free library answers during the subscription.
    watches_[library] = {Disposable(), WorkInProgress::shared().begin()};
    watching_.append(library);
    auto subscription = FreeWatch::watch(library).observeValues([this, library](const FreeWatch::Outcome& outcome) {
        if (outcome == FreeWatch::Outcome::Free)
            becameFree(library);
        else
            done(library);
    });
    // Looked up again rather than kept as a reference: an answer that arrived during
    // `observeValues` may already have erased the entry, and then the subscription is not stored.
    if (auto found = watches_.find(library); found != watches_.end())
        found->second.subscription = subscription;
}

void LibraryFreeNotifier::stop(const fs::path& library)
{
    // Works both for a library still waiting and for one whose notice is unanswered.
    stopWaiting(library);
    if (auto found = watches_.find(library); found != watches_.end()) {
        found->second.subscription.dispose();
        watches_.erase(found);
    }
}

void LibraryFreeNotifier::becameFree(const fs::path& library)
{
    // The map entry stays, so `pendingCount` still counts this library while the notice is shown.
    stopWaiting(library);
    const auto name = library.stem().string();
    Notifications::Notice notice{Localized::format("notice.freeTitle", {name}), library.string(),
                                 {{kOpenAction, Localized::text("notice.open")}}};
    // The entry stays until the user has answered, so that the process waits for the answer.
    Notifications::shared()->post(notice, [this, library](const std::string& action) {
        // Every answer ends the entry, a dismissal included, before the action is checked.
        done(library);
        if (action != kOpenAction)
            return;
        if (auto* controller = DocumentController::shared())
            controller->openDocumentWithContentsOfURL(library, true);
    });
}

void LibraryFreeNotifier::done(const fs::path& library)
{
    stopWaiting(library);
    // Erasing by key does nothing when `stop` already removed the entry.
    watches_.erase(library);
}

void LibraryFreeNotifier::stopWaiting(const fs::path& library)
{
    // Removes only the first match; `watch` refuses duplicates, so there is at most one.
    if (auto index = watching_.indexWhere([&](const fs::path& waiting) { return waiting == library; }))
        watching_.removeAt(*index);
}

std::size_t LibraryFreeNotifier::pendingCount() const
{
    return watches_.size();
}

} // namespace tolvane
