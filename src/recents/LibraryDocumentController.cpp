#include "recents/LibraryDocumentController.h"

#include "base/BackgroundQuery.h"
#include "base/MainQueue.h"
#include "recents/FCPRecentLibraries.h"

#include <string>
#include <unordered_set>

namespace tolvane {

namespace {

std::filesystem::path standardized(const std::filesystem::path& url)
{
    return url.lexically_normal();
}

} // namespace

LibraryDocumentController::LibraryDocumentController(std::shared_ptr<RecentDocumentsStore> store)
    : LibraryDocumentControllerBase(std::move(store))
{
    observeFCPRecentDocuments();
    syncRecentLibraries();
}

LibraryDocumentController::~LibraryDocumentController()
{
    if (recentsMonitor_)
        recentsMonitor_->dispose();
}

LibraryDocumentController* LibraryDocumentController::sharedController()
{
    return dynamic_cast<LibraryDocumentController*>(DocumentController::shared());
}

void LibraryDocumentController::observeFCPRecentDocuments()
{
    if (!recentsMonitor_) {
        std::weak_ptr<bool> alive = alive_;
        recentsMonitor_ = FCPRecentLibraries::watchFCPPreferences([this, alive](const std::string& path) {
            if (alive.lock())
                readFCPRecentDocumentsWithPath(path, true);
        });
    }
    readFCPRecentDocumentsWithPath(FCPRecentLibraries::fcpPreferencesPath(), false);
}

template <typename Work, typename Apply>
void LibraryDocumentController::askInOrder(Work work, Apply apply)
{
    auto slot = std::make_shared<std::function<void()>>();
    pendingAnswers_.push_back(slot);
    std::weak_ptr<bool> alive = alive_;
    BackgroundQuery::ask(std::move(work), [this, alive, slot, apply = std::move(apply)](auto result) mutable {
        if (!alive.lock())
            return;
        *slot = [apply = std::move(apply), result = std::move(result)]() mutable { apply(std::move(result)); };
        applyAnswersInOrder();
    });
}

void LibraryDocumentController::applyAnswersInOrder()
{
    while (!pendingAnswers_.empty() && *pendingAnswers_.front()) {
        auto next = std::move(*pendingAnswers_.front());
        pendingAnswers_.pop_front();
        next();
    }
}

void LibraryDocumentController::readFCPRecentDocumentsWithPath(const std::string& path, bool noteNew)
{
    if (readingFCPRecents_) {
        const bool noted = rereadFCPRecents_ && rereadFCPRecents_->noteNew;
        rereadFCPRecents_ = PendingRead{path, noteNew || noted};
        return;
    }
    readingFCPRecents_ = true;
    askInOrder([path] { return FCPRecentLibraries::readFCPRecentLibraryURLs(path); },
               [this, noteNew](std::vector<std::filesystem::path> urls) {
                   readingFCPRecents_ = false;
                   applyFCPRecentLibraries(urls, noteNew);
                   if (auto again = std::exchange(rereadFCPRecents_, std::nullopt))
                       readFCPRecentDocumentsWithPath(again->path, again->noteNew);
               });
}

void LibraryDocumentController::applyFCPRecentLibraries(const std::vector<std::filesystem::path>& urls, bool noteNew)
{
    // The reader answers Final Cut Pro's last entry first, so inserting each at
    // one place leaves its first entry on top. The list read at start goes
    // below Tolvane's own recents, which were listed while it was read.
    const std::size_t at = noteNew ? 0 : fcpRecentLibraries_.count();
    // One pass over the list, then a lookup per library: the editor's list
    // may name thousands.
    std::unordered_set<std::string> listed;
    listed.reserve(fcpRecentLibraries_.count() + urls.size());
    for (std::size_t index = 0; index < fcpRecentLibraries_.count(); ++index)
        listed.insert(standardized(fcpRecentLibraries_.at(index)->url()).native());
    for (const auto& url : urls) {
        if (!listed.insert(standardized(url).native()).second)
            continue;
        fcpRecentLibraries_.insert(ObservedLibrary::create(url), at);
        // The reader kept only libraries that belong in the list.
        if (noteNew) {
            DocumentController::noteNewRecentDocumentURL(url);
            addObservedRecent(url, false);
        }
    }
}

bool LibraryDocumentController::addObservedRecent(const std::filesystem::path& url, bool unlessAlreadyThere)
{
    if (auto index = indexOfStandardized(url)) {
        if (*index == 0 || unlessAlreadyThere)
            return false;
        fcpRecentLibraries_.removeAt(*index);
    }
    fcpRecentLibraries_.insert(ObservedLibrary::create(url), 0);
    return true;
}

bool LibraryDocumentController::removeObservedLibraryWithUrl(const std::filesystem::path& url)
{
    auto index = fcpRecentLibraries_.indexWhere([&](const auto& entry) { return entry->url() == url; });
    if (!index)
        return false;
    fcpRecentLibraries_.removeAt(*index);
    return true;
}

void LibraryDocumentController::syncRecentLibraries()
{
    const auto urls = recentDocumentURLs();
    for (auto url = urls.rbegin(); url != urls.rend(); ++url)
        addObservedRecent(*url, false);
}

bool LibraryDocumentController::libraryShouldBeInRecentsList(const std::filesystem::path& url)
{
    return FCPRecentLibraries::belongsInRecentsList(url);
}

void LibraryDocumentController::noteNewRecentDocumentURL(const std::filesystem::path& url)
{
    askInOrder([url] { return libraryShouldBeInRecentsList(url); },
               [this, url](bool belongs) {
                   if (!belongs)
                       return;
                   DocumentController::noteNewRecentDocumentURL(url);
                   addObservedRecent(url, false);
               });
}

LibraryDocumentControllerBase::OpenInEditorReader LibraryDocumentController::openInEditorHereReader() const
{
    return FCPRecentLibraries::activeLibrariesReader();
}

void LibraryDocumentController::checkStatusSoonWithUrl(const std::filesystem::path& url)
{
    std::weak_ptr<bool> alive = alive_;
    MainQueue::shared().postAfter(kStatusCheckDelay, [this, alive, url] {
        if (!alive.lock())
            return;
        if (auto entry = entryWithUrl(url))
            entry->checkStatus();
    });
}

std::optional<std::size_t> LibraryDocumentController::indexOfStandardized(const std::filesystem::path& url) const
{
    const auto wanted = standardized(url);
    return fcpRecentLibraries_.indexWhere([&](const auto& entry) { return standardized(entry->url()) == wanted; });
}

std::shared_ptr<ObservedLibrary> LibraryDocumentController::entryWithUrl(const std::filesystem::path& url) const
{
    auto index = fcpRecentLibraries_.indexWhere([&](const auto& entry) { return entry->url() == url; });
    return index ? fcpRecentLibraries_.at(*index) : nullptr;
}

} // namespace tolvane
