#include "recents/LibraryDocumentController.h"

#include "base/MainQueue.h"
#include "files/FileUtilities.h"
#include "probe/LibraryBundle.h"
#include "recents/FCPRecentLibraries.h"

#include <system_error>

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

void LibraryDocumentController::readFCPRecentDocumentsWithPath(const std::string& path, bool noteNew)
{
    // The reader answers Final Cut Pro's last entry first, so inserting each on
    // top leaves its first entry on top.
    for (const auto& url : FCPRecentLibraries::readFCPRecentLibraryURLs(path)) {
        if (indexOfStandardized(url))
            continue;
        fcpRecentLibraries_.insert(ObservedLibrary::create(url), 0);
        if (noteNew && libraryShouldBeInRecentsList(url)) {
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

bool LibraryDocumentController::libraryShouldBeInRecentsList(const std::filesystem::path& url) const
{
    std::error_code error;
    return std::filesystem::exists(url, error) && !LibraryBundle::libraryHasTLVNMarker(url)
        && !FileUtilities::isInTrash(url);
}

void LibraryDocumentController::noteNewRecentDocumentURL(const std::filesystem::path& url)
{
    if (!libraryShouldBeInRecentsList(url))
        return;
    DocumentController::noteNewRecentDocumentURL(url);
    addObservedRecent(url, false);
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
