#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "library/LibraryDocument.h"
#include "library/LibraryDocumentControllerBase.h"
#include "library/LibraryWindowFactory.h"
#include "probe/FinalCut.h"
#include "platform/ModifierKeys.h"
#include "platform/WindowController.h"
#include "support/LibraryFixture.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingWorkspace.h"
#include "support/StandinProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class CountingWindow : public WindowController {
public:
    int shown = 0;
    int closed = 0;
    void showWindow() override { ++shown; }
    void closeWindow() override { ++closed; }
    void userCloses() { windowDidClose(); }
};

class LibraryDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainQueue::install(queue);
        Workspace::setShared(workspace);
        Alerts::setShared(alerts);
        // The option key is read from a field, so a test sets optionKeyDown before opening to ask
        // for the dialog.
        ModifierKeys::installReader([this] { return optionKeyDown; });
        // Every window the factory makes is kept in windows, so windows.size() counts the dialogs
        // shown.
        LibraryWindowFactory::install([this](const std::shared_ptr<LibraryDocument>&) {
            windows.push_back(std::make_shared<CountingWindow>());
            return windows.back();
        });
    }
    void TearDown() override
    {
        // Reset to empty because the installed lambdas capture this fixture, which is destroyed
        // after the test.
        LibraryWindowFactory::install({});
        ModifierKeys::installReader({});
        Workspace::setShared(nullptr);
        Alerts::setShared(nullptr);
    }

    // Opens the library and lets its reading answer.
    std::shared_ptr<LibraryDocument> open(const std::filesystem::path& library)
    {
        std::shared_ptr<LibraryDocument> opened;
        // The completion fills opened by reference. It stays null if the callback never runs or if
        // the document is not a LibraryDocument.
        controller.openDocumentWithContentsOfURL(library, true, [&](std::shared_ptr<Document> document, bool) {
            opened = std::dynamic_pointer_cast<LibraryDocument>(document);
        });
        // ManualMainQueue runs posted work only when told to. Without draining it, the reading
        // would never answer and opened would stay null.
        queue->runUntilIdle();
        return opened;
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::vector<std::shared_ptr<CountingWindow>> windows;
    bool optionKeyDown = false;
    // One controller serves the whole test, so documents() shows whether every document it opened
    // has been removed again.
    LibraryDocumentControllerBase controller{std::make_shared<MemoryRecentDocumentsStore>()};
    TemporaryDirectory dir;
};

} // namespace

TEST_F(LibraryDocumentTest, DecisionTable)
{
    enum class Lock { None, Free, Held };
    struct Case {
        const char* name;
        Lock lock;
        bool sync;
        bool option;
        LibraryOpenState state;
        bool handedOver;
        bool ownerKnown;
    };
    // Each row sets up a library with no lock, a free lock or a lock held by another process, plus
    // its sync flag and the option key. It then gives the expected state, hand-over and owner
    // reading. Only a missing lock, or a free lock with sync set and no option key, leads to a
    // hand-over; the option key forces the dialog even then.
    const Case cases[] = {
        {"NoLockFile", Lock::None, false, false, LibraryOpenState::Closed, true, false},
        {"CleanlyClosed", Lock::Free, true, false, LibraryOpenState::Closed, true, false},
        {"ClosedWithOptionKey", Lock::Free, true, true, LibraryOpenState::Closed, false, false},
        {"HeldElsewhere", Lock::Held, false, false, LibraryOpenState::Open, false, true},
        {"BadlyClosed", Lock::Free, false, false, LibraryOpenState::Unsure, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows and launches are cleared per row so that each row's checks see only its own
        // open. Each row also writes its own bundle, named after the case, so rows share no files.
        windows.clear();
        workspace->launches.clear();
        optionKeyDown = c.option;
        auto library = LibraryFixture::typical(dir.path() / (std::string(c.name) + ".fcpbundle"));
        library.addEvent("Second Event");
        library.setSync(c.sync);
        // Owner files are read only for a library that is not closed.
        library.setOwnerPropertyList("jane", "edit-3");
        // Declared inside the loop body, so a held lock is released when the row ends and does not
        // carry over into the next row.
        StandinProcess holder;
        if (c.lock == Lock::None)
            std::filesystem::remove(library / ".lock");
        if (c.lock == Lock::Held)
            holder.hold(library.path(), {.user = "jane", .host = "edit-3"});

        auto document = open(library.path());
        ASSERT_TRUE(document);
        EXPECT_EQ(document->openStatus(), c.state);
        EXPECT_EQ(document->leafName, c.name);
        EXPECT_EQ(document->forceDialog, c.option);
        EXPECT_EQ(document->openBy.has_value(), c.ownerKnown);
        if (c.ownerKnown) {
            EXPECT_EQ(document->openBy, "jane");
            EXPECT_EQ(document->openOn, "edit-3");
        }
        // The checks run once the queue is idle again, so any work the reading queued has
        // finished.
        queue->runUntilIdle();
        if (c.handedOver) {
            // A hand-over is one launch of the library's path with the editor's bundle identifier,
            // no window, a document that is closed at once, and events never counted (numEvents
            // stays 0).
            EXPECT_EQ(workspace->launches,
                      (std::vector<RecordingWorkspace::Launch>{{library.path(), std::string(FinalCut::fcpBundleIdentifier)}}));
            EXPECT_TRUE(windows.empty());
            EXPECT_TRUE(document->isClosed());
            EXPECT_EQ(document->numEvents, 0);
        } else {
            EXPECT_TRUE(workspace->launches.empty());
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_EQ(windows[0]->shown, 1);
            EXPECT_FALSE(document->isClosed());
            // The dialog path counts the library's events, which include the one added above.
            EXPECT_EQ(document->numEvents, 2);
            // Closed here so that the final check on controller.documents() holds for every row.
            document->close();
        }
    }
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(LibraryDocumentTest, SizeRisesToTheTotalOfTheVisibleFiles)
{
    // With the option key down the library is not handed over, so the document stays open long
    // enough to be measured.
    optionKeyDown = true;
    auto library = LibraryFixture::typical(dir.path() / "Sized.fcpbundle");
    library.addFile("Media/clip.mov", 3 * 1024 * 1024);
    auto document = open(library.path());
    std::vector<std::uint64_t> seen;
    // Every size the signal sends is recorded, including those sent before the total is reached.
    auto subscription = document->size().signal().observeValues([&](const std::uint64_t& size) { seen.push_back(size); });
    const std::uint64_t expected = library.visibleBytes();
    // Runs the queue until the size equals the fixture's total for visible files, giving up at the
    // 10.0 limit passed to runUntil.
    ASSERT_TRUE(queue->runUntil([&] { return document->size().value() == expected; }, 10.0));
    // is_sorted means non-decreasing here: a size may repeat but must never drop while it is being
    // added up.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Disposed before close, because the observer captures seen by reference and must not be
    // called afterwards.
    subscription.dispose();
    document->close();
}

TEST_F(LibraryDocumentTest, ClosesOnceWhenClosedTwiceInOneTurn)
{
    optionKeyDown = true;
    auto library = LibraryFixture::typical(dir.path() / "Twice.fcpbundle");
    auto document = open(library.path());
    ASSERT_EQ(windows.size(), 1u);
    // One close is queued and another is made at once. Draining the queue then runs the queued
    // close on a document that is already closed, and the window must still be closed exactly
    // once.
    document->closeOnNextRunLoop();
    document->close();
    queue->runUntilIdle();
    EXPECT_EQ(windows[0]->closed, 1);
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(LibraryDocumentTest, LastWindowClosedByTheUserClosesTheDocument)
{
    optionKeyDown = true;
    auto library = LibraryFixture::typical(dir.path() / "Window.fcpbundle");
    auto document = open(library.path());
    // The queue is not drained after this call, so the document must close synchronously as a
    // result of the window closing.
    windows.at(0)->userCloses();
    EXPECT_TRUE(document->isClosed());
    EXPECT_TRUE(controller.documents().empty());
}

TEST_F(LibraryDocumentTest, VanishedLibraryIsReportedAndNotHandedOver)
{
    optionKeyDown = true;
    auto library = LibraryFixture::typical(dir.path() / "Gone.fcpbundle");
    auto document = open(library.path());
    // The bundle is removed after the document is open, so only the hand-over call can notice that
    // it is gone.
    std::filesystem::remove_all(library.path());
    document->openLibraryInFCPX();
    // Asked twice before the queue runs; the second request must not raise a second warning.
    document->openLibraryInFCPX();
    queue->runUntilIdle();
    EXPECT_TRUE(workspace->launches.empty());
    EXPECT_EQ(alerts->warnings().size(), 1u) << "one question at a time, one warning";
    EXPECT_FALSE(document->isClosed());
    document->close();

    // Gone before it was read: the reading finds it free but not there.
    optionKeyDown = false;
    // Without the option key this open would hand the library over. With the bundle missing it
    // must instead raise a warning and leave nothing open.
    auto vanished = open(library.path());
    EXPECT_TRUE(workspace->launches.empty());
    EXPECT_EQ(alerts->warnings().size(), 2u);
    // The one window is still the first document's dialog.
    EXPECT_EQ(windows.size(), 1u) << "no dialog for it";
    ASSERT_TRUE(vanished);
    EXPECT_TRUE(vanished->isClosed()) << "nothing lingers";
    EXPECT_FALSE(vanished->handedOver());
    EXPECT_TRUE(controller.documents().empty());
}
