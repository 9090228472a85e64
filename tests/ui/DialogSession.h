#pragma once

#include "base/MainQueue.h"
#include "base/WorkInProgress.h"
#include "files/LibraryDeletor.h"
#include "library/LibraryDocument.h"
#include "library/LibraryDocumentControllerBase.h"
#include "library/LibraryWindowFactory.h"
#include "platform/Defaults.h"
#include "platform/ModifierKeys.h"
#include "platform/PlistDefaults.h"
#include "platform/QtMainQueue.h"
#include "platform/RecentDocumentsStore.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingWorkspace.h"
#include "support/ScopedXdgSession.h"
#include "ui/LibraryViewController.h"
#include "recents/FCPRecentLibraries.h"
#include "recents/LibraryFreeNotifier.h"
#include "ui/LibraryWindowController.h"
#include "ui/WaitingWindowController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>

namespace tolvane::test {

// The document controller as the dialogs see it: the holder of a library is
// told apart with the editor's list of open libraries, as in the application.
class EditorAwareController : public LibraryDocumentControllerBase {
public:
    using LibraryDocumentControllerBase::LibraryDocumentControllerBase;
    OpenInEditorReader openInEditorHereReader() const override { return FCPRecentLibraries::activeLibrariesReader(); }
};

// What a library dialog needs around it, as the application sets it up, with
// the platform seams answered here: a home of its own, the Qt main queue, a
// workspace that launches nothing, warnings recorded, the Alt key as set.
class DialogSession {
public:
    DialogSession()
    {
        MainQueue::install(queue);
        Defaults::setShared(defaults);
        Preferences::registerDefaults();
        Workspace::setShared(workspace);
        Alerts::setShared(alerts);
        ModifierKeys::installReader([this] { return altKeyDown; });
        LibraryWindowFactory::install([this](const std::shared_ptr<LibraryDocument>& document) {
            auto dialog = LibraryWindowController::makeDialog(document);
            dialogs.push_back(dialog);
            return dialog;
        });
        LibraryWindowFactory::installWaiting([this](const std::shared_ptr<LibraryDocument>& document) {
            auto window = WaitingWindowController::makeWindow(document);
            waitingWindows.push_back(window);
            return window;
        });
    }

    ~DialogSession()
    {
        for (const auto& document : std::vector(controller.documents()))
            document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LibraryWindowFactory::install({});
        LibraryWindowFactory::installWaiting({});
        ModifierKeys::installReader({});
        Alerts::setShared(nullptr);
        Workspace::setShared(nullptr);
        Defaults::setShared(nullptr);
    }

    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    // Opens the library as the file manager would and waits for its reading;
    // the document, or null.
    // `whileReading` runs once the reading has been handed to the background
    // pool and before its answer is applied.
    std::shared_ptr<LibraryDocument> open(const std::filesystem::path& library,
                                          const std::function<void()>& whileReading = {})
    {
        struct Opening {
            bool done = false;
            std::shared_ptr<LibraryDocument> document;
        };
        auto opening = std::make_shared<Opening>();
        controller.openDocumentWithContentsOfURL(library, true, [opening](std::shared_ptr<Document> document, bool) {
            opening->done = true;
            opening->document = std::dynamic_pointer_cast<LibraryDocument>(document);
        });
        if (whileReading)
            whileReading();
        runUntil([&] { return opening->done; });
        return opening->document;
    }

    // The view controller of a document's dialog.
    static LibraryViewController* viewOf(const std::shared_ptr<LibraryDocument>& document)
    {
        return LibraryWindowController::contentOf(document);
    }

    void chooseDestination(const std::string& kind, const std::string& folder = {})
    {
        defaults->setObject(kind, PreferenceKeys::destination);
        if (!folder.empty())
            defaults->setObject(folder, PreferenceKeys::customFolder);
    }

    // Runs the event loop until no copy is being made or removed any more: no
    // work is left (WorkInProgress) but what tests keep open, the documents of
    // this session, the deleter's watches of copies handed over and the
    // libraries watched until free. False if that never comes.
    bool runUntilNoCopyRuns() const
    {
        return runUntil([this] {
            return WorkInProgress::shared().count()
                == controller.documents().size() + LibraryDeletor::shared().observerCount()
                       + LibraryFreeNotifier::shared().pendingCount();
        });
    }

    // Runs the event loop until `done` answers true; false if it never does.
    static bool runUntil(const std::function<bool()>& done, int seconds = 60)
    {
        QDeadlineTimer deadline(seconds * 1000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    ScopedXdgSession xdg;
    std::shared_ptr<QtMainQueue> queue = std::make_shared<QtMainQueue>();
    std::shared_ptr<PlistDefaults> defaults = std::make_shared<PlistDefaults>(xdg.root() / "defaults.plist");
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::vector<std::weak_ptr<LibraryWindowController>> dialogs;
    std::vector<std::weak_ptr<WaitingWindowController>> waitingWindows;
    bool altKeyDown = false;
    EditorAwareController controller{std::make_shared<MemoryRecentDocumentsStore>()};
};

} // namespace tolvane::test
