/*
 * Checks that LibraryDeletor deletes a marked temporary library copy only after it has been seen
 * open and then found closed, and that it keeps, trashes or lets go of the copy in the other
 * cases. Each test runs on a ManualMainQueue, so a watch only ticks when a test advances the queue
 * by kTickInterval. A StandinProcess holding the copy, or a missing sync entry set through
 * setSync, makes the copy read as open. The tests then compare the WatchEvent kinds and the files
 * left behind. Tests that need mounts or locked folders run their watch inside
 * runOnSmallFileSystem or UnchangeableFolder::run, with their own queue, and skip when that runner
 * returns no status.
 */
#include "files/LibraryDeletor.h"
#include "files/TrashMover.h"

#include "base/Localized.h"
#include "base/ManualMainQueue.h"
#include "base/SystemLog.h"
#include "base/WorkInProgress.h"
#include "probe/LibraryBundle.h"
#include "platform/Notifications.h"
#include "platform/PlistDefaults.h"
#include "settings/PreferenceKeys.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/ChildProcess.h"
#include "support/RecordingNotifications.h"
#include "support/LibraryOnShare.h"
#include "support/TemporaryDirectory.h"
#include "support/UnchangeableFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/mount.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

using Kind = LibraryDeletor::WatchEvent::Kind;

// Holds the state that every test shares. That is the temporary home, the data folder where the
// Trash is made, the manual queue, the shared defaults, and the events and completion recorded
// from the fixture's own watch.
class LibraryDeletorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every timer a watch sets goes onto this queue, so nothing happens between ticks unless a
        // test calls tick or advance.
        MainQueue::install(queue);
        Defaults::setShared(defaults);
        // Deleting is on unless a test turns it off, as the Kept test does at the moment of
        // closing.
        defaults->setBool(true, PreferenceKeys::deleteTemps);
    }

    void TearDown() override
    {
        // Ends any watch still open, so no later tick appends to events. Clearing the shared
        // defaults keeps the next test from reading this test's plist.
        subscription.dispose();
        Defaults::setShared(nullptr);
    }

    // A finished temporary copy, as the copy job leaves it.
    LibraryFixture makeCopy(const std::string& name)
    {
        auto copy = LibraryFixture::typical(dir / name);
        // The marker is written after the library content, so its change time is later than that
        // of every item the fixture made. The change test relies on this order.
        LibraryBundle::addTLVNMarkerWithPath(copy.path());
        return copy;
    }

    void watch(const fs::path& path)
    {
        // Keeps one subscription per fixture, and events and completed gather for the whole test.
        // Looping tests clear both themselves before each case.
        subscription = LibraryDeletor::watch(path).observe({
            .next = [this](const LibraryDeletor::WatchEvent& event) { events.push_back(event); },
            .completed = [this] { completed = true; },
        });
    }

    // Advances by whole intervals, so tick(3) moves the clock three intervals forward and lets
    // three ticks run.
    void tick(int count = 1) { queue->advance(LibraryDeletor::kTickInterval * count); }

    // Returns once the file system's clock has passed the change time of
    // `file`, so that what a test does next is later.
    void waitPastChangeTimeOf(const fs::path& file)
    {
        struct stat reference {};
        // ASSERT inside a void helper only returns from the helper, and the test then carries on,
        // so a failed stat here shows up as a failure in the calling test.
        ASSERT_EQ(::stat(file.c_str(), &reference), 0);
        const fs::path clock = dir / "clock";
        std::ofstream(clock).put('x');
        for (struct stat now {};;) {
            ::utimensat(AT_FDCWD, clock.c_str(), nullptr, 0);
            ASSERT_EQ(::stat(clock.c_str(), &now), 0);
            // Compares seconds first, then nanoseconds. For a reference of 100 s 500 ns, a reading
            // of 100 s 500 ns keeps looping, while 100 s 501 ns or 101 s 0 ns returns.
            if (now.st_ctim.tv_sec > reference.st_ctim.tv_sec
                || (now.st_ctim.tv_sec == reference.st_ctim.tv_sec && now.st_ctim.tv_nsec > reference.st_ctim.tv_nsec))
                return;
        }
    }

    // Drops the paths, so tests can compare only the sequence of kinds.
    std::vector<Kind> kinds() const
    {
        std::vector<Kind> result;
        for (const auto& event : events)
            result.push_back(event.kind);
        return result;
    }

    TemporaryDirectory dir;
    // HOME and XDG_DATA_HOME both point inside dir, so the Trash the deletor uses is
    // dir/data/Trash, which the tests then inspect.
    ScopedEnvironment home{"HOME", dir.path().c_str()};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PlistDefaults> defaults = std::make_shared<PlistDefaults>(dir / "defaults.plist");
    std::vector<LibraryDeletor::WatchEvent> events;
    bool completed = false;
    // Filled by watch and disposed in TearDown.
    Disposable subscription;
};

TEST_F(LibraryDeletorTest, DeletesACopyAtTheFirstTickAfterTheEditorClosedIt)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    watch(copy.path());
    tick(3);
    // Without a sighting of the copy open, three ticks produce nothing, not even completion.
    EXPECT_TRUE(events.empty()) << "a copy that was never opened is left alone";

    StandinProcess editor;
    editor.hold(copy.path());
    tick();
    // After the first tick reports SeenOpen, three more ticks with the copy still held must not
    // repeat it.
    tick(3);
    EXPECT_EQ(kinds(), std::vector{Kind::SeenOpen});
    EXPECT_TRUE(fs::exists(copy.path()));

    editor.release();
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Deleted}));
    EXPECT_TRUE(completed);
    // symlink_status is false only when nothing at all is left at the path, not even a dangling
    // link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy.path())));
}

TEST_F(LibraryDeletorTest, KeepsTheCopyWhenDeletingIsOffAtTheMomentItCloses)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    watch(copy.path());
    StandinProcess editor;
    editor.hold(copy.path());
    tick();
    editor.release();
    // The setting is switched off after release but before the tick that finds the copy closed, so
    // it is read at that tick.
    defaults->setBool(false, PreferenceKeys::deleteTemps);
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Kept}));
    EXPECT_TRUE(completed);

    defaults->setBool(true, PreferenceKeys::deleteTemps);
    // Turning deleting back on after the watch has completed must not bring it back: the marker is
    // still there after three more ticks.
    tick(3);
    EXPECT_TRUE(fs::exists(copy / ".tlvn"));
}

TEST_F(LibraryDeletorTest, AnUncleanlyClosedCopyCountsAsSeenOpen)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    // With the sync entry removed, the copy reads as open at the first tick even though no process
    // holds it.
    copy.setSync(false);
    watch(copy.path());
    tick();
    // Putting the sync entry back makes the next tick find the copy closed, and a copy that was
    // seen open is then deleted.
    copy.setSync(true);
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Deleted}));
    EXPECT_FALSE(fs::exists(copy.path()));
}

TEST_F(LibraryDeletorTest, ACopyOpenedAndClosedBetweenTwoTicksIsNotSeen)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    watch(copy.path());
    tick();
    StandinProcess editor;
    // Held and released between two ticks, the copy is never sampled as open, so it is never
    // deleted.
    editor.hold(copy.path());
    editor.release();
    tick(3);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(fs::exists(copy.path()));
}

TEST_F(LibraryDeletorTest, FollowsACopyRenamedWhileOpenAndDeletesItUnderItsNewName)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    const fs::path renamed = dir / "Wedding final.fcpbundle";
    watch(copy.path());
    StandinProcess editor;
    editor.hold(copy.path());
    tick();
    fs::rename(copy.path(), renamed);
    // A new folder under the old name is not the copy.
    fs::create_directory(copy.path());
    tick();
    // A second tick at the new name must not report Moved again, which the events.size() of 3
    // check enforces.
    tick();
    editor.release();
    // The stand-in puts the sync folder back under the name it opened.
    fs::create_directory(renamed / "__Sync__");
    tick();
    ASSERT_EQ(events.size(), 3u);
    // events[0] is the SeenOpen from the first tick. The Moved event carries the new path.
    EXPECT_EQ(events[1], (LibraryDeletor::WatchEvent{Kind::Moved, renamed}));
    EXPECT_EQ(events[2], (LibraryDeletor::WatchEvent{Kind::Deleted, renamed}));
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_TRUE(fs::exists(copy.path()));
}

TEST_F(LibraryDeletorTest, LetsGoOfACopyMovedToAnotherFolderAndLeavesIt)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    const fs::path moved = dir / "elsewhere/Wedding S.fcpbundle";
    fs::create_directories(moved.parent_path());
    watch(copy.path());
    StandinProcess editor;
    editor.hold(copy.path());
    tick();
    fs::rename(copy.path(), moved);
    tick();
    // A rename into another folder ends the watch with Vanished, and the moved copy keeps its
    // marker.
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Vanished}));
    EXPECT_TRUE(fs::exists(moved / ".tlvn"));
}

// A descriptor on the copy would make unmounting its volume fail (EBUSY) for
// as long as the copy is watched.
TEST_F(LibraryDeletorTest, TheVolumeOfAWatchedCopyCanBeUnmounted)
{
    const fs::path volume = dir / "volume";
    fs::create_directory(volume);
    // Runs in a child with its own queue, since mounting needs privileges. A status of nullopt
    // means the small file system could not be mounted.
    const auto status = runOnSmallFileSystem(volume, "size=8m", [&] {
        auto childQueue = std::make_shared<ManualMainQueue>();
        MainQueue::install(childQueue);
        auto copy = LibraryFixture::typical(volume / "Wedding S.fcpbundle");
        LibraryBundle::addTLVNMarkerWithPath(copy.path());
        copy.setSync(false);
        std::vector<Kind> seen;
        auto watching = LibraryDeletor::watch(copy.path()).observeValues(
            [&](const LibraryDeletor::WatchEvent& event) { seen.push_back(event.kind); });
        childQueue->advance(LibraryDeletor::kTickInterval);
        // umount2 with flags 0 does not force the unmount, so any descriptor the watch keeps open
        // on the volume makes this call fail. Return code 1 reports that case, and 2 reports wrong
        // events.
        if (::umount2(volume.c_str(), 0) != 0) {
            std::fprintf(stderr, "unmounting the copy's volume: %s\n", std::strerror(errno));
            return 1;
        }
        childQueue->advance(LibraryDeletor::kTickInterval);
        watching.dispose();
        return seen == std::vector{Kind::SeenOpen, Kind::Vanished} ? 0 : 2;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot mount file systems here";
    EXPECT_EQ(*status, 0);
}

TEST_F(LibraryDeletorTest, LetsGoOfACopyMovedToTheTrashOrRemovedByTheUser)
{
    auto trashed = makeCopy("Trashed S.fcpbundle");
    auto removed = makeCopy("Removed S.fcpbundle");
    const fs::path trash = dir / "data/Trash/files";
    // Trash/files and Trash/info are made ahead of time under the data folder, so a rename into
    // Trash/files looks like a move to the Trash.
    fs::create_directories(trash);
    fs::create_directories(dir / "data/Trash/info");

    ScopedLogCapture log;
    std::vector<LibraryDeletor::WatchEvent> removedEvents;
    auto removedWatch = LibraryDeletor::watch(removed.path()).observeValues(
        [&](const LibraryDeletor::WatchEvent& event) { removedEvents.push_back(event); });
    watch(trashed.path());
    StandinProcess editor;
    editor.hold({trashed.path(), removed.path()});
    tick();
    fs::rename(trashed.path(), trash / "Trashed S.fcpbundle");
    tick();
    editor.release();
    fs::remove_all(removed.path());
    // After the release, the removed copy has no path left and the trashed one is in the Trash.
    // Three ticks let both watches end.
    tick(3);

    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::MovedToTrash}));
    EXPECT_TRUE(fs::exists(trash / "Trashed S.fcpbundle/.tlvn"));
    ASSERT_EQ(removedEvents.size(), 2u);
    EXPECT_EQ(removedEvents[1].kind, Kind::Vanished);
    // Neither letting go in the Trash nor a copy removed by the user writes anything to the log.
    EXPECT_TRUE(log.lines().empty());
    removedWatch.dispose();
}

TEST_F(LibraryDeletorTest, NeverDeletesAPackageThatNoLongerCarriesTheMarker)
{
    auto library = makeCopy("Wedding S.fcpbundle");
    watch(library.path());
    StandinProcess editor;
    editor.hold(library.path());
    tick();
    // The marker is removed while the copy is still open, so the check that finds it closed meets
    // a package with no marker.
    fs::remove(library / ".tlvn");
    editor.release();

    ScopedLogCapture log;
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::NotACopy}));
    EXPECT_TRUE(fs::exists(library / "CurrentVersion.flexolibrary"));
    // The .fcpcache symlink still standing shows that nothing in the package was removed or
    // followed.
    EXPECT_TRUE(fs::is_symlink(library / ".fcpcache"));
    // The NotACopy case is logged with the package's path.
    EXPECT_TRUE(log.contains(library.path().string()));
}

TEST_F(LibraryDeletorTest, ADeletionThatFailsIsLoggedAndEndsTheWatch)
{
    for (const auto& locked : UnchangeableFolder::all) {
        SCOPED_TRACE(locked.name);
        auto copy = LibraryFixture::typical(dir / locked.name / "Wedding S.fcpbundle");
        copy.setSync(false);
        // This file under Locked cannot be removed once the folder is prepared, so the deletion
        // fails partway.
        copy.addFile("Locked/held.mov", 10);
        // Changes the copy's every item, the preferences' too: the marker comes after, as when the copy is made.
        locked.prepare(dir.path(), copy / "Locked");
        LibraryBundle::addTLVNMarkerWithPath(copy.path());

        // The run happens in whatever process the locked folder needs. Code 1 means wrong events,
        // and 2 means the log did not hold exactly the header line and a line naming the held
        // file.
        const auto status = locked.run(copy / "Locked", [&] {
            auto childQueue = std::make_shared<ManualMainQueue>();
            MainQueue::install(childQueue);
            ScopedLogCapture log;
            std::vector<Kind> seen;
            auto watching = LibraryDeletor::watch(copy.path()).observeValues(
                [&](const LibraryDeletor::WatchEvent& event) { seen.push_back(event.kind); });
            childQueue->advance(LibraryDeletor::kTickInterval);
            // Writing the sync entry back as a file makes the copy read as closed at the next
            // tick.
            std::ofstream(copy / "__Sync__");
            childQueue->advance(LibraryDeletor::kTickInterval);
            if (seen != std::vector{Kind::SeenOpen, Kind::DeletionFailed})
                return 1;
            const auto lines = log.lines();
            if (lines.size() != 2 || lines[0] != "Unable to delete file:"
                || lines[1].find("Locked/held.mov") == std::string::npos)
                return 2;
            return 0;
        });
        if (!status)
            TOLVANE_SKIP() << locked.whyNot();
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(fs::exists(copy / "Locked/held.mov"));
        // The marker surviving a failed deletion shows that the content is removed before the
        // marker.
        EXPECT_TRUE(fs::exists(copy / ".tlvn")) << "the marker goes last";
    }
}

// A share that stops answering holds up the watch of a copy on it and
// nothing else: no tick waits for it and nothing is deleted meanwhile; once
// the share answers again the watch carries on and ends as it would have.
TEST_F(LibraryDeletorTest, ACopyOnAShareThatStopsAnsweringIsLeftAloneUntilItAnswersAgain)
{
    std::string whyNot;
    // Mounting may not be possible where the tests run. In that case whyNot explains why, and the
    // test is skipped.
    auto onShare = LibraryOnShare::mount(dir.path(), "Wedding S.fcpbundle", 0, {}, whyNot);
    if (!onShare)
        TOLVANE_SKIP() << whyNot;
    auto& copy = onShare->served;
    LibraryBundle::addTLVNMarkerWithPath(copy.path());
    copy.setSync(false);  // as the editor leaves it while it has the copy open
    auto& share = onShare->share;
    watch(onShare->path());
    tick();
    ASSERT_EQ(kinds(), std::vector{Kind::SeenOpen});

    // From here on, calls to the share are held unanswered until answer is called.
    share->hang();
    // With the answer wait at 0, the ticks below do not block on the hung share, and the watch
    // stays where it was.
    queue->setAnswerWait(0);
    copy.setSync(true);  // closed again, on the server's side
    tick(5);
    // Here while a probe is held on the share: the ticks did not wait for it.
    EXPECT_TRUE(share->waitUntilACallIsHeld()) << "no probe reached the share";
    EXPECT_EQ(kinds(), std::vector{Kind::SeenOpen});
    EXPECT_TRUE(fs::exists(copy / ".tlvn"));

    share->answer();
    // The normal answer wait is restored before the tick that has to see the closed copy and
    // delete it.
    queue->setAnswerWait(ManualMainQueue::kAnswerWaitSeconds);
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Deleted}));
    EXPECT_TRUE(completed);
    EXPECT_FALSE(fs::exists(copy.path()));
}

// The editor may open a copy again at any moment while it is being deleted.
// Found closed but not yet locked, the copy is open again: it stays, whole,
// and is deleted once closed. Once its removal has begun, the editor cannot
// open it at all, so nothing it writes is lost.
TEST_F(LibraryDeletorTest, TheEditorCannotOpenACopyAgainWhileItIsBeingDeleted)
{
    // Each case names the step at which the hook tries to reopen the copy, and whether that
    // reopening is expected to succeed.
    struct Case {
        const char* name;
        LibraryDeletor::Step step;
        bool reopens;
    };
    for (const Case& moment : {Case{"found closed", LibraryDeletor::Step::Deciding, true},
                               Case{"being removed", LibraryDeletor::Step::Removing, false}}) {
        SCOPED_TRACE(moment.name);
        // The fixture is reused across cases, so the recorded events and completion are reset.
        // Each case's name gives its copy a separate path.
        events.clear();
        completed = false;
        auto copy = makeCopy(std::string(moment.name) + " S.fcpbundle");
        watch(copy.path());
        StandinProcess editor;
        editor.hold(copy.path());
        tick();
        editor.release();

        StandinProcess reopening;
        std::atomic<bool> reopened = false;
        // The hook reopens the copy at most once, at the chosen step, and ignores every other
        // step. When the hold throws, the copy is no longer where it can be opened, and reopened
        // stays false.
        LibraryDeletor::setStepHook([&](LibraryDeletor::Step step, const fs::path& path) {
            if (step != moment.step || reopening.holding())
                return;
            try {
                reopening.hold(path);
                reopened = true;
            } catch (const std::exception&) {
                // The copy is nowhere the editor can open it.
            }
        });
        tick();
        // The hook is cleared before the checks, so it does not affect the next case or any later
        // test.
        LibraryDeletor::setStepHook(nullptr);
        EXPECT_EQ(reopened, moment.reopens);
        if (reopened) {
            // A copy reopened while the deletor is deciding is reported SeenOpen again and kept
            // whole, including its lock files, the marker and the media.
            EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::SeenOpen}));
            for (const char* kept : {".lock", ".lock-info", ".tlvn", "CurrentVersion.flexolibrary",
                                     "11-30-25/Original Media/clip.mov"})
                EXPECT_TRUE(fs::exists(copy / kept)) << kept;
            reopening.release();
            // After the reopening process lets go, one more tick deletes the copy.
            tick();
        }
        EXPECT_EQ(kinds().back(), Kind::Deleted);
        EXPECT_TRUE(completed);
        EXPECT_FALSE(fs::exists(fs::symlink_status(copy.path())));
        // No entry whose name starts with .tlvn may be left beside the copies once deletion has
        // finished.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".tlvn")) << entry.path();
    }
}

// What the editor changed counts by its change time, which no copying of
// times can set, against the marker's, written when the copy was complete:
// a file renamed or removed, a folder added, a file copied in with its old
// date. A file the library dated in the future was copied before the marker,
// and what the copy itself does after its marker (icon, folder times) is no
// change either.
TEST_F(LibraryDeletorTest, ChangesCountByChangeTimesAgainstTheMarkers)
{
    struct Case {
        const char* name;
        // beforeMarker runs before the marker is written and afterMarker after it, so only
        // afterMarker's changes have a later change time.
        std::function<void(LibraryFixture&)> beforeMarker;
        std::function<void(LibraryFixture&)> afterMarker;
        bool changed;
    };
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};        // 2001
    const timespec future[2] = {{4102444800, 0}, {4102444800, 0}};  // 2100
    auto none = [](LibraryFixture&) {};
    const Case cases[] = {
        {"unchanged, with the copy's own last steps", none,
         [&](LibraryFixture& copy) {
             // The copy's own finishing steps, such as writing a .directory icon entry and
             // resetting the folder's times, must not count as edits.
             std::ofstream(copy / ".directory") << "[Desktop Entry]\nIcon=copy\n";
             ::utimensat(AT_FDCWD, copy.path().c_str(), old, 0);
         },
         false},
        {"a file dated in the future by its library",
         [&](LibraryFixture& copy) { ::utimensat(AT_FDCWD, (copy / "11-30-25/Original Media/clip.mov").c_str(), future, 0); },
         none, false},
        {"a file renamed", none,
         [](LibraryFixture& copy) { fs::rename(copy / "11-30-25/Original Media/clip.mov", copy / "11-30-25/Original Media/take 2.mov"); },
         true},
        {"a file removed", none, [](LibraryFixture& copy) { fs::remove(copy / "11-30-25/Original Media/clip.mov"); }, true},
        {"a new event folder", none, [](LibraryFixture& copy) { fs::create_directory(copy / "12-01-25"); }, true},
        {"a file copied in with its old date", none,
         [&](LibraryFixture& copy) {
             // The file is copied in and then given an old timestamp. Its change time is still
             // after the marker's, so it counts as a change.
             copy.addFile("11-30-25/Original Media/old.mov", 4096);
             ::utimensat(AT_FDCWD, (copy / "11-30-25/Original Media/old.mov").c_str(), old, 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto copy = LibraryFixture::typical(dir / (std::string(c.name) + ".fcpbundle"));
        c.beforeMarker(copy);
        LibraryBundle::addTLVNMarkerWithPath(copy.path());
        // Waits until change times have moved past the marker's, so every afterMarker change is
        // strictly later even on a coarse file system clock.
        waitPastChangeTimeOf(copy / ".tlvn");
        c.afterMarker(copy);
        copy.setSync(false);  // closed uncleanly: seen open at the first tick
        watch(copy.path());
        tick();
        copy.setSync(true);
        tick();
        // A changed copy ends with ChangedTrashed and lands in the Trash under its own name. An
        // unchanged one is deleted and is not in the Trash.
        EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, c.changed ? Kind::ChangedTrashed : Kind::Deleted}));
        EXPECT_FALSE(fs::exists(copy.path()));
        EXPECT_EQ(fs::exists(dir / "data/Trash/files" / copy.path().filename()), c.changed);
    }
}

TEST_F(LibraryDeletorTest, WatchesSeveralCopiesEachEndingOnItsOwnAndPrunesEndedOnes)
{
    LibraryDeletor deletor;
    auto first = makeCopy("First S.fcpbundle");
    auto second = makeCopy("Second S.fcpbundle");
    // The count is read before any watch starts, so the checks only see the work added by this
    // deletor.
    const auto idleWork = WorkInProgress::shared().count();
    deletor.watchForDeletion(first.path());
    deletor.watchForDeletion(second.path());
    EXPECT_EQ(deletor.observerCount(), 2u);
    // Each watch started by watchForDeletion counts once as work in progress and as one observer.
    EXPECT_EQ(WorkInProgress::shared().count(), idleWork + 2) << "each watch is work in progress";

    StandinProcess editor;
    editor.hold({first.path(), second.path()});
    tick();
    editor.release();
    StandinProcess stillOpen;
    // The second copy is taken again right after the shared release, so at the next tick only the
    // first is found closed.
    stillOpen.hold(second.path());
    tick();
    EXPECT_FALSE(fs::exists(first.path()));
    EXPECT_TRUE(fs::exists(second.path()));
    // The first copy's watch has ended, and both its observer and its work in progress are gone.
    EXPECT_EQ(deletor.observerCount(), 1u);
    EXPECT_EQ(WorkInProgress::shared().count(), idleWork + 1);

    stillOpen.release();
    tick();
    EXPECT_FALSE(fs::exists(second.path()));
    EXPECT_EQ(deletor.observerCount(), 0u);
    EXPECT_EQ(WorkInProgress::shared().count(), idleWork);
}

} // namespace

// What the editor changed in a copy is the user's work: the copy goes to the
// Trash, with a record that lets a file manager put it back, and the user is told.
TEST_F(LibraryDeletorTest, ACopyTheEditorChangedGoesToTheTrashAndTheUserIsTold)
{
    // Notices are recorded, so the test can check that only one is shown and that it names where
    // the copy went.
    auto notifications = std::make_shared<RecordingNotifications>();
    Notifications::setShared(notifications);
    LibraryDeletor deletor;
    auto changed = makeCopy("Changed S.fcpbundle");
    auto unchanged = makeCopy("Unchanged S.fcpbundle");
    deletor.watchForDeletion(changed.path());
    deletor.watchForDeletion(unchanged.path());
    // Waits so that the edits made by the editing process have change times after the marker's.
    waitPastChangeTimeOf(changed / ".tlvn");
    StandinProcess editing;
    // The editing process changes the copy it holds, while the reading process only holds its
    // copy.
    editing.setEditing(true);
    editing.hold(changed.path());
    StandinProcess reading;
    reading.hold(unchanged.path());
    tick();
    editing.release();
    reading.release();
    tick();
    Notifications::setShared(nullptr);

    EXPECT_EQ(deletor.observerCount(), 0u);
    EXPECT_FALSE(fs::exists(unchanged.path()));
    EXPECT_FALSE(fs::exists(changed.path()));
    const fs::path trashed = dir / "data/Trash/files/Changed S.fcpbundle";
    EXPECT_TRUE(fs::exists(trashed / "CurrentVersion.flexolibrary"));
    EXPECT_TRUE(fs::exists(trashed / ".tlvn"));
    // The first two lines of the .trashinfo record hold the header and the original path.
    std::ifstream record(dir / "data/Trash/info/Changed S.fcpbundle.trashinfo");
    std::string header, pathLine;
    std::getline(record, header);
    std::getline(record, pathLine);
    EXPECT_EQ(header, "[Trash Info]");
    EXPECT_EQ(pathLine, "Path=" + TrashMover::encodedPath(changed.path()));
    // The path in the record is encoded, so the space in the name appears as %20.
    EXPECT_NE(pathLine.find("Changed%20S.fcpbundle"), std::string::npos);
    ASSERT_EQ(notifications->notices().size(), 1u);
    EXPECT_NE(notifications->notices()[0].body.find(trashed.string()), std::string::npos);
}

// Where the Trash cannot be used, a changed copy is never deleted: it stays, and the user is told where.
TEST_F(LibraryDeletorTest, AChangedCopyStaysWhenItsTrashCannotBeUsed)
{
    // A file stands where the Trash should be, or the Trash is a folder the deletor cannot change.
    std::vector<std::optional<UnchangeableFolder>> unusable{std::nullopt};
    // The nullopt case puts a plain file where the Trash folder should be. The other cases add
    // each kind of unchangeable Trash folder.
    unusable.insert(unusable.end(), UnchangeableFolder::all.begin(), UnchangeableFolder::all.end());
    for (const auto& locked : unusable) {
        SCOPED_TRACE(locked ? locked->name : "a file in the Trash's place");
        TemporaryDirectory root;
        // Each case gets its own root and data folder, so the unusable Trash of one case does not
        // leak into the next.
        ScopedEnvironment data("XDG_DATA_HOME", (root / "data").c_str());
        auto copy = LibraryFixture::typical(root / "Wedding S.fcpbundle");
        fs::create_directories(root / "data");
        if (locked) {
            fs::create_directories(root / "data/Trash/files");
            fs::create_directories(root / "data/Trash/info");
            // Changes the copy's every item: the marker comes after, as when the copy is made.
            locked->prepare(root.path(), root / "data/Trash");
        } else {
            // A plain file at data/Trash means no Trash folders can be made under it.
            std::ofstream(root / "data/Trash") << "not a folder";
        }
        LibraryBundle::addTLVNMarkerWithPath(copy.path());
        waitPastChangeTimeOf(copy / ".tlvn");
        StandinProcess editor;
        editor.setEditing(true);
        editor.hold(copy.path());
        // Holding and releasing with editing on changes the copy before the watch starts.
        editor.release();
        // Removing the sync entry makes the first tick see the copy as open without any process
        // holding it.
        copy.setSync(false);  // closed uncleanly: counts as seen open at the first tick

        // Return code 1 means the watch did not end, and 2 means there was not exactly one "kept"
        // notice naming the copy's path.
        auto run = [&] {
            auto childQueue = std::make_shared<ManualMainQueue>();
            MainQueue::install(childQueue);
            auto notifications = std::make_shared<RecordingNotifications>();
            Notifications::setShared(notifications);
            LibraryDeletor deletor;
            deletor.watchForDeletion(copy.path());
            childQueue->advance(LibraryDeletor::kTickInterval);
            std::ofstream(copy / "__Sync__");
            childQueue->advance(LibraryDeletor::kTickInterval);
            Notifications::setShared(nullptr);
            // The fixture's queue is installed again, so the process does not keep pointing at
            // childQueue once this run has returned.
            MainQueue::install(queue);
            if (deletor.observerCount() != 0)
                return 1;
            if (notifications->notices().size() != 1
                || notifications->notices()[0].title != Localized::text("notice.keptTitle")
                || notifications->notices()[0].body.find(copy.path().string()) == std::string::npos)
                return 2;
            return 0;
        };
        if (locked) {
            const auto status = locked->run(root / "data/Trash", run);
            if (!status)
                TOLVANE_SKIP() << locked->whyNot();
            EXPECT_EQ(*status, 0);
        } else {
            EXPECT_EQ(run(), 0);
        }
        // In every case the changed copy is still whole afterwards, library and marker both.
        EXPECT_TRUE(fs::exists(copy / "CurrentVersion.flexolibrary"));
        EXPECT_TRUE(fs::exists(copy / ".tlvn"));
    }
}
