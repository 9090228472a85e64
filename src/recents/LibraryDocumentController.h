#pragma once

#include "base/Disposable.h"
#include "base/ObservableArray.h"
#include "base/WorkInProgress.h"
#include "library/LibraryDocumentControllerBase.h"
#include "recents/ObservedLibrary.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

// The application's document controller and the owner of the recent list:
// Tolvane's own recent documents on top, then the libraries Final Cut Pro
// lists that Tolvane does not, kept current as Final Cut Pro's list changes.
// Whether a library belongs in the list is asked off the main thread, for each
// library on its own: a share that does not answer holds back its libraries
// and nothing else. Each answer puts its library where the list it came from
// says, so the order is the same whichever answers first.
class LibraryDocumentController : public LibraryDocumentControllerBase {
public:
    static constexpr std::size_t kMaximumRecentDocumentCount = 15;
    static constexpr double kStatusCheckDelay = 0.5;
    // How long changes of the list on their way count as work in progress
    // (WorkInProgress) at most: a share that does not answer may hold them up
    // for good, and a process waiting for its work must still end.
    static constexpr double kListChangesWaitSeconds = 3.0;

    explicit LibraryDocumentController(std::shared_ptr<RecentDocumentsStore> store);
    ~LibraryDocumentController() override;

    // The shared document controller when it is one of these.
    static LibraryDocumentController* sharedController();

    ObservableArray<std::shared_ptr<ObservedLibrary>>& fcpRecentLibraries() { return fcpRecentLibraries_; }

    void observeFCPRecentDocuments();
    // One read of Final Cut Pro's list is out at a time; changes meanwhile
    // are read once more after its answer.
    void readFCPRecentDocumentsWithPath(const std::string& path, bool noteNew);
    bool addObservedRecent(const std::filesystem::path& url, bool unlessAlreadyThere);
    bool removeObservedLibraryWithUrl(const std::filesystem::path& url);
    void syncRecentLibraries();
    // Touches the library's file system: background pool only.
    static bool libraryShouldBeInRecentsList(const std::filesystem::path& url);

    void noteNewRecentDocumentURL(const std::filesystem::path& url) override;
    std::size_t maximumRecentDocumentCount() const override { return kMaximumRecentDocumentCount; }
    void checkStatusSoonWithUrl(const std::filesystem::path& url) override;
    OpenInEditorReader openInEditorHereReader() const override;

    // Whether changes of the list (a library to note, the editor's list read
    // again, the first state of an entry just added) are still on their way
    // from the background.
    bool hasPendingListChanges() const;

private:
    struct PendingRead {
        std::string path;
        bool noteNew = false;
    };
    struct EditorListReading;

    template <typename Work, typename Apply>
    void askAbout(const std::string& lane, Work work, Apply apply);
    void applyFCPRecentLibraries(const std::vector<std::filesystem::path>& urls, bool noteNew);
    void placeFromReading(EditorListReading& reading, std::size_t index);
    void placeNoted(const std::filesystem::path& url, std::uint64_t note);
    // Every change of the list goes through these two, which keep `listed_`.
    void insertEntry(std::shared_ptr<ObservedLibrary> entry, std::size_t at);
    void removeEntryAt(std::size_t index);
    bool isListed(const std::filesystem::path& url) const;
    std::optional<std::size_t> indexOfStandardized(const std::filesystem::path& url) const;
    std::shared_ptr<ObservedLibrary> entryWithUrl(const std::filesystem::path& url) const;

    ObservableArray<std::shared_ptr<ObservedLibrary>> fcpRecentLibraries_;
    std::optional<Disposable> recentsMonitor_;
    // How often each standardized path is in the list: the editor's list may
    // name thousands, and each is looked up as it arrives.
    std::unordered_map<std::string, std::size_t> listed_;
    std::size_t pendingAnswers_ = 0;
    // From the first of them until none is left, or the deadline.
    WorkInProgress::Token listChanging_;
    Disposable listChangingDeadline_;
    // The turns of libraries noted through Tolvane: one noted later stays
    // above one whose answer came late.
    std::uint64_t notes_ = 0;
    std::map<std::uint64_t, std::filesystem::path> notedInStore_;
    bool readingFCPRecents_ = false;
    std::optional<PendingRead> rereadFCPRecents_;
    // Held weakly by the watch and by delayed checks, which do nothing once the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvane
