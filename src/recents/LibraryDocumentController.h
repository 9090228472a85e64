#pragma once

#include "base/Disposable.h"
#include "base/ObservableArray.h"
#include "library/LibraryDocumentControllerBase.h"
#include "recents/ObservedLibrary.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The application's document controller and the owner of the recent list:
// Tolvane's own recent documents on top, then the libraries Final Cut Pro
// lists that Tolvane does not, kept current as Final Cut Pro's list changes.
// Whether a library belongs in the list is asked off the main thread; the
// answers change the list on the main queue in the order they were asked for.
class LibraryDocumentController : public LibraryDocumentControllerBase {
public:
    static constexpr std::size_t kMaximumRecentDocumentCount = 15;
    static constexpr double kStatusCheckDelay = 0.5;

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
    // again) are still on their way from the background.
    bool hasPendingListChanges() const { return !pendingAnswers_.empty(); }

private:
    struct PendingRead {
        std::string path;
        bool noteNew = false;
    };

    template <typename Work, typename Apply>
    void askInOrder(Work work, Apply apply);
    void applyAnswersInOrder();
    void applyFCPRecentLibraries(const std::vector<std::filesystem::path>& urls, bool noteNew);
    std::optional<std::size_t> indexOfStandardized(const std::filesystem::path& url) const;
    std::shared_ptr<ObservedLibrary> entryWithUrl(const std::filesystem::path& url) const;

    ObservableArray<std::shared_ptr<ObservedLibrary>> fcpRecentLibraries_;
    std::optional<Disposable> recentsMonitor_;
    // Answers not yet applied, in the order asked; empty until the answer arrives.
    std::deque<std::shared_ptr<std::function<void()>>> pendingAnswers_;
    bool readingFCPRecents_ = false;
    std::optional<PendingRead> rereadFCPRecents_;
    // Held weakly by the watch and by delayed checks, which do nothing once the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvane
