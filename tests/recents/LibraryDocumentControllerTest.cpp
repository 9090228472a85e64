/*
 * Tests LibraryDocumentController, which merges libraries noted through Tolvane, kept in a
 * RecentDocumentsStore, with those in Final Cut Pro's preferences file into one list,
 * fcpRecentLibraries. recentDocumentURLs reports only what was recorded as Tolvane's own. A
 * ManualMainQueue installed as the main queue drives the asynchronous work: reading the
 * preferences file, noting libraries, five-second status checks and waits on a share that stops
 * answering. Each test therefore runs or advances the queue before checking.
 */
#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "base/WorkInProgress.h"
#include "probe/LibraryBundle.h"
#include "platform/BookmarkWriter.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListWriter.h"
#include "recents/FCPRecentLibraries.h"
#include "recents/LibraryDocumentController.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Paths = std::vector<std::filesystem::path>;

class LibraryDocumentControllerTest : public ::testing::Test {
protected:
    // Creates the folder XDG_CONFIG_HOME names before any controller starts or any preferences
    // file is written.
    void SetUp() override
    {
        MainQueue::install(queue);
        std::filesystem::create_directories(dir.path() / "config");
    }

    std::filesystem::path library(const std::string& name)
    {
        // A library is built only the first time a name is asked for, so asking again returns the
        // same path without rebuilding it.
        auto path = dir.path() / "Projects" / (name + ".fcpbundle");
        if (!std::filesystem::exists(path))
            LibraryFixture::typical(path);
        return path;
    }

    // Final Cut Pro's preference file with its recent libraries, first entry first.
    void writeFinalCutRecents(const Paths& libraries)
    {
        PlistValue::Array bookmarks;
        for (const auto& path : libraries)
            bookmarks.push_back(PlistValue::data(BookmarkWriter::bookmarkForPath(path.string())));
        PlistValue::Dictionary root;
        // Written under the reader's key, to the path it derives from XDG_CONFIG_HOME.
        root[FCPRecentLibraries::kRecentLibrariesKey] = PlistValue::array(std::move(bookmarks));
        ASSERT_TRUE(PropertyListWriter::writeAtomically(FCPRecentLibraries::fcpPreferencesPath(),
                                                        PlistValue::dictionary(std::move(root)),
                                                        PropertyListWriter::Format::Binary)
                        .ok());
    }

    // The list's URLs in display order.
    static Paths urls(LibraryDocumentController& controller)
    {
        Paths result;
        for (const auto& entry : controller.fcpRecentLibraries().items())
            result.push_back(entry->url());
        return result;
    }

    TemporaryDirectory dir;
    ScopedEnvironment config{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
};

} // namespace

TEST_F(LibraryDocumentControllerTest, OwnRecentsComeFirstThenFinalCutProsInItsOrder)
{
    const auto a = library("A"), b = library("B"), c = library("C"), d = library("D");
    // A listed twice gets one entry; Final Cut Pro's copy of B differs only by
    // a "." component and is still the same library.
    writeFinalCutRecents({a, a, b.parent_path() / "." / b.filename(), c});
    // Tolvane's own store holds b, then d.
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>(Paths{b, d}));
    queue->runUntilIdle();
    // Own b and d come first, then Final Cut Pro's a once; its "." spelling of b is already
    // present, then c.
    EXPECT_EQ(urls(controller), (Paths{b, d, a, c}));
    // Read at start-up, Final Cut Pro's libraries are not recorded as Tolvane's own.
    EXPECT_EQ(controller.recentDocumentURLs(), (Paths{b, d}));
}

TEST_F(LibraryDocumentControllerTest, AddObservedRecentMovesOnlyWhenAsked)
{
    const auto a = library("A"), b = library("B"), c = library("C");
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>(Paths{a, b, c}));
    // Kept so the next check can see that the same entry object is still on top.
    auto top = controller.fcpRecentLibraries().at(0);

    // A "." spelling of a, already on top, changes nothing and returns false.
    EXPECT_FALSE(controller.addObservedRecent(a.parent_path() / "." / a.filename(), false));
    EXPECT_EQ(controller.fcpRecentLibraries().at(0), top);
    // With true, c stays where it is and false is returned; with false it moves to the top and
    // true is returned.
    EXPECT_FALSE(controller.addObservedRecent(c, true));
    EXPECT_TRUE(controller.addObservedRecent(c, false));
    EXPECT_EQ(urls(controller), (Paths{c, a, b}));

    // Removal compares paths exactly.
    EXPECT_FALSE(controller.removeObservedLibraryWithUrl(b.parent_path() / "." / b.filename()));
    // The exact path removes b and returns true.
    EXPECT_TRUE(controller.removeObservedLibraryWithUrl(b));
    EXPECT_EQ(urls(controller), (Paths{c, a}));
}

TEST_F(LibraryDocumentControllerTest, CopiesTrashVanishedPathsAndNonFoldersNeverBecomeRecent)
{
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>());
    const auto copy = library("Copy");
    LibraryBundle::addTLVNMarkerWithPath(copy);
    const auto trashed = dir.path() / "data/Trash/files/Old.fcpbundle";
    LibraryFixture::typical(trashed);
    // Set before any URL is noted, so the library under Trash/files counts as trashed.
    ScopedEnvironment data("XDG_DATA_HOME", (dir.path() / "data").c_str());
    const auto fifo = dir.path() / "Pipe.fcpbundle";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A marked copy, a trashed library, a missing path, a fifo and a device: none may reach either
    // list.
    for (const auto& url : {copy, trashed, dir.path() / "Missing.fcpbundle", fifo, std::filesystem::path("/dev/zero")})
        controller.noteNewRecentDocumentURL(url);
    queue->runUntilIdle();
    EXPECT_TRUE(controller.recentDocumentURLs().empty());
    EXPECT_TRUE(controller.fcpRecentLibraries().items().empty());
}

TEST_F(LibraryDocumentControllerTest, KeepsFifteenRecentDocumentsWhileTheListHoldsMore)
{
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>());
    for (int i = 0; i < 17; ++i)
        controller.noteNewRecentDocumentURL(library("L" + std::to_string(i)));
    queue->runUntilIdle();
    // Of 17 noted, L0 to L16, the store keeps 15 with the newest, L16, first, while the shown list
    // keeps all 17.
    EXPECT_EQ(controller.recentDocumentURLs().size(), 15u);
    EXPECT_EQ(controller.recentDocumentURLs().front(), library("L16"));
    EXPECT_EQ(controller.fcpRecentLibraries().count(), 17u);
}

TEST_F(LibraryDocumentControllerTest, LibraryThatFinalCutProAddsWhileRunningGoesOnTopAndIsRecorded)
{
    const auto a = library("A"), e = library("E");
    writeFinalCutRecents({a});
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>());
    queue->runUntilIdle();
    // Final Cut Pro adds e while the controller is running.
    writeFinalCutRecents({e, a});
    ASSERT_TRUE(queue->runUntil([&] { return controller.fcpRecentLibraries().count() == 2; }));
    EXPECT_EQ(urls(controller), (Paths{e, a}));
    // e is recorded as Tolvane's own; a, read at start-up, is not.
    EXPECT_EQ(controller.recentDocumentURLs(), (Paths{e}));
}

TEST_F(LibraryDocumentControllerTest, EntriesFollowTheLibraryEveryFiveSeconds)
{
    const auto held = library("Held"), deleted = library("Deleted");
    // A path on a volume that is not mounted here.
    const std::filesystem::path unmounted = "/Volumes/Tolvane Test Volume/Away.fcpbundle";
    LibraryDocumentController controller(
        std::make_shared<MemoryRecentDocumentsStore>(Paths{held, deleted, unmounted}));
    queue->runUntilIdle();
    auto heldEntry = controller.fcpRecentLibraries().at(0);
    EXPECT_EQ(heldEntry->openStatus().value(), LibraryOpenState::Closed);

    StandinProcess standin;
    standin.hold(held);
    std::filesystem::remove_all(deleted);
    // Status is checked every 5 seconds: at 4.9 nothing has changed; at 5.0 the held library shows
    // Open, and the deleted one is dropped.
    queue->advance(4.9);
    EXPECT_EQ(heldEntry->openStatus().value(), LibraryOpenState::Closed);
    EXPECT_EQ(controller.fcpRecentLibraries().count(), 3u);
    queue->advance(0.1);
    EXPECT_EQ(heldEntry->openStatus().value(), LibraryOpenState::Open);
    // Gone from a mounted folder: dropped; on a volume that is not mounted: kept.
    EXPECT_EQ(urls(controller), (Paths{held, unmounted}));

    standin.release();
    // Asks for an earlier check: 0.4 seconds later the status is still Open; at 0.5 it has
    // changed.
    controller.checkStatusSoonWithUrl(held);
    queue->advance(0.4);
    EXPECT_EQ(heldEntry->openStatus().value(), LibraryOpenState::Open);
    queue->advance(0.1);
    EXPECT_NE(heldEntry->openStatus().value(), LibraryOpenState::Open);
}

TEST_F(LibraryDocumentControllerTest, RemovedEntryStopsChecking)
{
    const auto a = library("A");
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>(Paths{a}));
    // Held weakly so the test can see whether removal frees the entry.
    std::weak_ptr<ObservedLibrary> entry = controller.fcpRecentLibraries().at(0);
    controller.removeObservedLibraryWithUrl(a);
    // The controller held the only strong reference.
    EXPECT_TRUE(entry.expired());
    // Advancing past two five-second periods runs any timer still set for the removed entry.
    queue->advance(10);
}

// A library on a share that does not answer holds back only itself: the
// editor's list and a library noted through Tolvane apply meanwhile, and the
// late one takes its place in the editor's order once the share answers.
TEST_F(LibraryDocumentControllerTest, ChangesApplyWhileAShareHangsAndALateAnswerTakesItsPlace)
{
    // Both libraries sit in served, which is mounted at share; Late enters Final Cut Pro's list
    // only later.
    const auto served = LibraryFixture::typical(dir.path() / "served" / "Remote.fcpbundle").path();
    LibraryFixture::typical(dir.path() / "served" / "Late.fcpbundle");
    std::filesystem::create_directories(dir.path() / "share");
    std::string whyNot;
    auto share = SimulatedShare::mount(dir.path() / "served", dir.path() / "share", {}, whyNot);
    // Mounting may be unavailable here; the test is skipped with the reason given.
    if (!share)
        TOLVANE_SKIP() << whyNot;
    // Destroyed on every exit from the test, including a failed ASSERT, and before share, so the
    // share is never left hung.
    struct AnswersAtEnd {
        SimulatedShare& share;
        ~AnswersAtEnd() { share.answer(); }
    } answers{*share};
    const auto remote = dir.path() / "share" / served.filename();
    const auto late = dir.path() / "share" / "Late.fcpbundle";
    const auto a = library("A"), e = library("E"), x = library("X"), y = library("Y");
    writeFinalCutRecents({remote});
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>());
    queue->runUntilIdle();
    ASSERT_EQ(urls(controller), (Paths{remote}));

    // Work count before anything waits, compared below.
    const auto idleWork = WorkInProgress::shared().count();
    share->hang();
    // Answer waits are zero while the share hangs and go back to kAnswerWaitSeconds once it
    // answers.
    queue->setAnswerWait(0);
    auto shows = [&](const Paths& wanted) { return queue->runUntil([&] { return urls(controller) == wanted; }); };
    // late is on the hung share, so it is held back while e appears.
    writeFinalCutRecents({e, late, remote});
    EXPECT_TRUE(shows({e, remote}));
    controller.noteNewRecentDocumentURL(x);
    EXPECT_TRUE(shows({x, e, remote}));
    writeFinalCutRecents({a, e, late, remote});
    EXPECT_TRUE(shows({a, x, e, remote})) << "held back by the library on the hung share";
    EXPECT_TRUE(controller.hasPendingListChanges());
    // Work in progress while they wait, but not for ever.
    EXPECT_EQ(WorkInProgress::shared().count(), idleWork + 1);
    // After kListChangesWaitSeconds the work count drops back, though the changes are still
    // pending.
    queue->advance(LibraryDocumentController::kListChangesWaitSeconds);
    EXPECT_EQ(WorkInProgress::shared().count(), idleWork) << "a share that does not answer holds no process up";
    EXPECT_TRUE(controller.hasPendingListChanges());

    share->answer();
    queue->setAnswerWait(ManualMainQueue::kAnswerWaitSeconds);
    EXPECT_TRUE(queue->runUntil([&] { return !controller.hasPendingListChanges(); }));
    // late takes its place in Final Cut Pro's order, between e and remote.
    EXPECT_EQ(urls(controller), (Paths{a, x, e, late, remote}));
    // late is recorded last, so it comes first among Tolvane's own, ahead of a, x and e.
    EXPECT_EQ(controller.recentDocumentURLs(), (Paths{late, a, x, e}));

    // Noted in this order, answered in the other: the one noted last is on top.
    share->hang();
    queue->setAnswerWait(0);
    // remote is on the hung share, so y, noted after it, shows at once.
    controller.noteNewRecentDocumentURL(remote);
    controller.noteNewRecentDocumentURL(y);
    EXPECT_TRUE(shows({y, a, x, e, late, remote}));
    share->answer();
    queue->setAnswerWait(ManualMainQueue::kAnswerWaitSeconds);
    EXPECT_TRUE(queue->runUntil([&] { return !controller.hasPendingListChanges(); }));
    // When remote answers it goes just below y, because y was noted later.
    EXPECT_EQ(urls(controller), (Paths{y, remote, a, x, e, late}));
}
