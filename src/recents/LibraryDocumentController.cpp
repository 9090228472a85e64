/*
 * Keeps fcpRecentLibraries_ in step with Tolvane's own recent documents and with the editor's
 * preference file. A watch on that file calls readFCPRecentDocumentsWithPath, which reads
 * candidate paths off the main thread and then asks, library by library, whether each belongs;
 * each yes is placed by placeFromReading next to its neighbours in that reading. Libraries noted
 * through Tolvane go through placeNoted, ordered by note turn. Each background question here goes
 * through askAbout, which counts open answers and holds a work-in-progress token until none are
 * left or a deadline passes. Insertions and removals go through insertEntry and removeEntryAt,
 * which keep listed_ counting each standardized path.
 */
#include "recents/LibraryDocumentController.h"

#include "base/BackgroundQuery.h"
#include "base/MainQueue.h"
#include "platform/FileSystemLane.h"
#include "recents/FCPRecentLibraries.h"

namespace tolvane {

namespace {

// Lexical only, with no file system access: "a/./b" matches "a/b", but a link never matches its
// target.
std::filesystem::path standardized(const std::filesystem::path& url)
{
    return url.lexically_normal();
}

} // namespace

LibraryDocumentController::LibraryDocumentController(std::shared_ptr<RecentDocumentsStore> store)
    : LibraryDocumentControllerBase(std::move(store))
{
    // The editor's answers arrive later from the background, so they are placed around Tolvane's
    // recents, which the next line lists at once.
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
    // One watch per controller; a later call only reads the file again.
    if (!recentsMonitor_) {
        std::weak_ptr<bool> alive = alive_;
        recentsMonitor_ = FCPRecentLibraries::watchFCPPreferences([this, alive](const std::string& path) {
            if (alive.lock())
                readFCPRecentDocumentsWithPath(path, true);
        });
    }
    // The first read passes noteNew false, so libraries already in the editor's list are not
    // reported as newly used.
    readFCPRecentDocumentsWithPath(FCPRecentLibraries::fcpPreferencesPath(), false);
}

// The libraries of one reading of the editor's list, top first: where one of
// them goes is found from its neighbours in that list.
struct LibraryDocumentController::EditorListReading {
    // In the file's order, first entry first, which is the reverse of the reader's answer.
    std::vector<std::filesystem::path> urls;
    bool noteNew = false;
    // Where the last one went: answers mostly come in the list's order.
    std::size_t lastPlacedIndex = 0;
};

template <typename Work, typename Apply>
void LibraryDocumentController::askAbout(const std::string& lane, Work work, Apply apply)
{
    std::weak_ptr<bool> alive = alive_;
    // The first open answer starts the token and arms a deadline that ends it even if answers
    // never come; later calls only count.
    if (pendingAnswers_++ == 0) {
        listChanging_ = WorkInProgress::shared().begin();
        listChangingDeadline_ = MainQueue::shared().postAfter(kListChangesWaitSeconds, [this, alive] {
            if (alive.lock())
                listChanging_.end();
        });
    }
    BackgroundQuery::ask(lane, std::move(work), [this, alive, apply = std::move(apply)](auto result) mutable {
        if (!alive.lock())
            return;
        // Counted until applied: what the answer asks next belongs to the same changes.
        apply(std::move(result));
        // A nested question raised the count inside apply; e.g. a read whose apply asks about 3
        // libraries goes 1 to 4, then back to 3 here, so the token stays open.
        if (--pendingAnswers_ == 0) {
            listChangingDeadline_.dispose();
            listChanging_.end();
        }
    });
}

void LibraryDocumentController::readFCPRecentDocumentsWithPath(const std::string& path, bool noteNew)
{
    // Only the latest path is kept, but any noteNew true survives: calls with true, then false,
    // leave one reread with noteNew true.
    if (readingFCPRecents_) {
        const bool noted = rereadFCPRecents_ && rereadFCPRecents_->noteNew;
        rereadFCPRecents_ = PendingRead{path, noteNew || noted};
        return;
    }
    readingFCPRecents_ = true;
    // The editor's own file is local; the libraries it names are asked about one by one.
    askAbout({}, [path] { return FCPRecentLibraries::readFCPRecentLibraryCandidates(path); },
             [this, noteNew](std::vector<std::filesystem::path> urls) {
                 // Cleared before applying so the reread below starts instead of queueing behind
                 // itself.
                 readingFCPRecents_ = false;
                 applyFCPRecentLibraries(urls, noteNew);
                 if (auto again = std::exchange(rereadFCPRecents_, std::nullopt))
                     readFCPRecentDocumentsWithPath(again->path, again->noteNew);
             });
}

void LibraryDocumentController::applyFCPRecentLibraries(const std::vector<std::filesystem::path>& urls, bool noteNew)
{
    // The reader answers Final Cut Pro's last entry first.
    auto reading = std::make_shared<EditorListReading>();
    reading->noteNew = noteNew;
    reading->urls.assign(urls.rbegin(), urls.rend());
    for (std::size_t index = 0; index < reading->urls.size(); ++index) {
        const auto& url = reading->urls[index];
        // Checked again when placing, since another answer may list it meanwhile.
        if (isListed(url))
            continue;
        // All answers of this pass share `reading`, so lastPlacedIndex carries from one placement
        // to the next.
        askAbout(FileSystemLane::of(url), [url] { return libraryShouldBeInRecentsList(url); },
                 [this, reading, index](bool belongs) {
                     if (belongs)
                         placeFromReading(*reading, index);
                 });
    }
}

void LibraryDocumentController::placeFromReading(EditorListReading& reading, std::size_t index)
{
    const auto& url = reading.urls[index];
    if (isListed(url))
        return;
    const auto& list = fcpRecentLibraries_;
    // Only the editor's entries are neighbours: Tolvane's own stay on top.
    auto indexOf = [&](const std::filesystem::path& neighbour) -> std::optional<std::size_t> {
        auto matches = [&](const std::shared_ptr<ObservedLibrary>& entry) {
            return entry->listedByEditor() && entry->url() == neighbour;
        };
        // Tried first so that answers arriving in list order need no full scan.
        if (reading.lastPlacedIndex < list.count() && matches(list.at(reading.lastPlacedIndex)))
            return reading.lastPlacedIndex;
        return list.indexWhere(matches);
    };
    // After the nearest one above it in the editor's list that is shown. Else
    // a new library of the editor goes on top, and one of the list read at
    // start before the nearest one below it, else below Tolvane's own
    // recents, which were listed while it was read.
    std::optional<std::size_t> at;
    // Walks index-1 down to 0; for index 0 the body never runs.
    for (std::size_t above = index; above-- > 0 && !at;) {
        if (auto found = indexOf(reading.urls[above]))
            at = *found + 1;
    }
    if (!at && reading.noteNew)
        at = 0;
    // E.g. reading [A, B, C] with only C shown, at 2, and noteNew false: B finds nothing above,
    // finds C below, and goes in at 2, just before C.
    for (std::size_t below = index + 1; below < reading.urls.size() && !at; ++below)
        at = indexOf(reading.urls[below]);
    if (!at)
        at = list.count();
    // The next entry of the reading will usually find this one here without a scan.
    reading.lastPlacedIndex = *at;
    auto entry = ObservedLibrary::create(url);
    entry->setListedByEditor();
    insertEntry(entry, *at);
    // The reader kept only libraries that belong in the list.
    if (reading.noteNew)
        DocumentController::noteNewRecentDocumentURL(url);
}

// False when nothing changes: already on top, or present with unlessAlreadyThere. Otherwise the
// url moves or goes on top as an entry without the editor's mark.
bool LibraryDocumentController::addObservedRecent(const std::filesystem::path& url, bool unlessAlreadyThere)
{
    if (auto index = indexOfStandardized(url)) {
        if (*index == 0 || unlessAlreadyThere)
            return false;
        removeEntryAt(*index);
    }
    insertEntry(ObservedLibrary::create(url), 0);
    return true;
}

bool LibraryDocumentController::removeObservedLibraryWithUrl(const std::filesystem::path& url)
{
    // Exact comparison of urls, unlike indexOfStandardized.
    auto index = fcpRecentLibraries_.indexWhere([&](const auto& entry) { return entry->url() == url; });
    if (!index)
        return false;
    removeEntryAt(*index);
    return true;
}

void LibraryDocumentController::syncRecentLibraries()
{
    const auto urls = recentDocumentURLs();
    // Each goes on top in turn, last first, so the list ends in the order recentDocumentURLs
    // gives.
    for (auto url = urls.rbegin(); url != urls.rend(); ++url)
        addObservedRecent(*url, false);
}

bool LibraryDocumentController::libraryShouldBeInRecentsList(const std::filesystem::path& url)
{
    return FCPRecentLibraries::belongsInRecentsList(url);
}

void LibraryDocumentController::noteNewRecentDocumentURL(const std::filesystem::path& url)
{
    // Turns count up from 1 in call order, whatever order the answers come in.
    const auto note = ++notes_;
    askAbout(FileSystemLane::of(url), [url] { return libraryShouldBeInRecentsList(url); },
             [this, url, note](bool belongs) {
                 if (belongs)
                     placeNoted(url, note);
             });
}

void LibraryDocumentController::placeNoted(const std::filesystem::path& url, std::uint64_t note)
{
    // Tolvane's own list keeps the order they were noted in: those noted later
    // whose answers came first go back on top.
    DocumentController::noteNewRecentDocumentURL(url);
    // E.g. notes 1 and 2 answered 2 first: placing 1 notes 1, then replays 2, so 2 stays above 1
    // in Tolvane's own list.
    for (auto later = notedInStore_.upper_bound(note); later != notedInStore_.end(); ++later)
        DocumentController::noteNewRecentDocumentURL(later->second);
    notedInStore_[note] = url;
    // Only as many turns as the recent list holds are kept, the oldest dropped first.
    while (notedInStore_.size() > maximumRecentDocumentCount())
        notedInStore_.erase(notedInStore_.begin());
    // A library already listed is moved, not listed twice.
    if (auto index = indexOfStandardized(url))
        removeEntryAt(*index);
    std::size_t at = 0;
    // Stops at the first entry whose turn is not above this one.
    while (at < fcpRecentLibraries_.count() && fcpRecentLibraries_.at(at)->noteTurn() > note)
        ++at;
    auto entry = ObservedLibrary::create(url);
    entry->setNoteTurn(note);
    insertEntry(entry, at);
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
        // A url removed during the delay is skipped.
        if (auto entry = entryWithUrl(url))
            entry->checkStatus();
    });
}

bool LibraryDocumentController::hasPendingListChanges() const
{
    if (pendingAnswers_ > 0)
        return true;
    // Also pending while any listed entry has no first state yet.
    return fcpRecentLibraries_.indexWhere([](const auto& entry) { return !entry->probed(); }).has_value();
}

bool LibraryDocumentController::isListed(const std::filesystem::path& url) const
{
    // A lookup in the counts, not a scan of the list.
    return listed_.contains(standardized(url).native());
}

std::optional<std::size_t> LibraryDocumentController::indexOfStandardized(const std::filesystem::path& url) const
{
    auto wanted = standardized(url);
    // Absence is answered without a scan; only a present path is searched for.
    if (!listed_.contains(wanted.native()))
        return std::nullopt;
    return fcpRecentLibraries_.indexWhere([&](const auto& entry) { return standardized(entry->url()) == wanted; });
}

void LibraryDocumentController::insertEntry(std::shared_ptr<ObservedLibrary> entry, std::size_t at)
{
    // A path may be listed more than once, so it is counted rather than marked.
    ++listed_[standardized(entry->url()).native()];
    fcpRecentLibraries_.insert(std::move(entry), at);
}

void LibraryDocumentController::removeEntryAt(std::size_t index)
{
    auto found = listed_.find(standardized(fcpRecentLibraries_.at(index)->url()).native());
    // The key goes only at zero: removing one of two copies keeps the path listed.
    if (found != listed_.end() && --found->second == 0)
        listed_.erase(found);
    fcpRecentLibraries_.removeAt(index);
}

std::shared_ptr<ObservedLibrary> LibraryDocumentController::entryWithUrl(const std::filesystem::path& url) const
{
    // Exact comparison of urls, not standardized.
    auto index = fcpRecentLibraries_.indexWhere([&](const auto& entry) { return entry->url() == url; });
    return index ? fcpRecentLibraries_.at(*index) : nullptr;
}

} // namespace tolvane
