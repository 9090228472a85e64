#include "files/LibraryDeletor.h"

#include "base/ManualMainQueue.h"
#include "base/SystemLog.h"
#include "probe/LibraryBundle.h"
#include "platform/PlistDefaults.h"
#include "settings/PreferenceKeys.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/StandinProcess.h"
#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/mount.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

using Kind = LibraryDeletor::WatchEvent::Kind;

class LibraryDeletorTest : public testing::Test {
protected:
    void SetUp() override
    {
        MainQueue::install(queue);
        Defaults::setShared(defaults);
        defaults->setBool(true, PreferenceKeys::deleteTemps);
    }

    void TearDown() override
    {
        subscription.dispose();
        Defaults::setShared(nullptr);
    }

    // A finished temporary copy, as the copy job leaves it.
    LibraryFixture makeCopy(const std::string& name)
    {
        auto copy = LibraryFixture::typical(dir / name);
        LibraryBundle::addTLVNMarkerWithPath(copy.path());
        return copy;
    }

    void watch(const fs::path& path)
    {
        subscription = LibraryDeletor::watch(path).observe({
            .next = [this](const LibraryDeletor::WatchEvent& event) { events.push_back(event); },
            .completed = [this] { completed = true; },
        });
    }

    void tick(int count = 1) { queue->advance(LibraryDeletor::kTickInterval * count); }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> result;
        for (const auto& event : events)
            result.push_back(event.kind);
        return result;
    }

    TemporaryDirectory dir;
    ScopedEnvironment home{"HOME", dir.path().c_str()};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PlistDefaults> defaults = std::make_shared<PlistDefaults>(dir / "defaults.plist");
    std::vector<LibraryDeletor::WatchEvent> events;
    bool completed = false;
    Disposable subscription;
};

TEST_F(LibraryDeletorTest, DeletesACopyAtTheFirstTickAfterTheEditorClosedIt)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    watch(copy.path());
    tick(3);
    EXPECT_TRUE(events.empty()) << "a copy that was never opened is left alone";

    StandinProcess editor;
    editor.hold(copy.path());
    tick();
    tick(3);
    EXPECT_EQ(kinds(), std::vector{Kind::SeenOpen});
    EXPECT_TRUE(fs::exists(copy.path()));

    editor.release();
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Deleted}));
    EXPECT_TRUE(completed);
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
    defaults->setBool(false, PreferenceKeys::deleteTemps);
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Kept}));
    EXPECT_TRUE(completed);

    defaults->setBool(true, PreferenceKeys::deleteTemps);
    tick(3);
    EXPECT_TRUE(fs::exists(copy / ".tlvn"));
}

TEST_F(LibraryDeletorTest, AnUncleanlyClosedCopyCountsAsSeenOpen)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    copy.setSync(false);
    watch(copy.path());
    tick();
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
    tick();
    editor.release();
    // The stand-in puts the sync folder back under the name it opened.
    fs::create_directory(renamed / "__Sync__");
    tick();
    ASSERT_EQ(events.size(), 3u);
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
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::Vanished}));
    EXPECT_TRUE(fs::exists(moved / ".tlvn"));
}

// A descriptor on the copy would make unmounting its volume fail (EBUSY) for
// as long as the copy is watched.
TEST_F(LibraryDeletorTest, TheVolumeOfAWatchedCopyCanBeUnmounted)
{
    const fs::path volume = dir / "volume";
    fs::create_directory(volume);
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
        if (::umount2(volume.c_str(), 0) != 0) {
            std::fprintf(stderr, "unmounting the copy's volume: %s\n", std::strerror(errno));
            return 1;
        }
        childQueue->advance(LibraryDeletor::kTickInterval);
        watching.dispose();
        return seen == std::vector{Kind::SeenOpen, Kind::Vanished} ? 0 : 2;
    });
    if (!status)
        GTEST_SKIP() << "cannot mount file systems here";
    EXPECT_EQ(*status, 0);
}

TEST_F(LibraryDeletorTest, LetsGoOfACopyMovedToTheTrashOrRemovedByTheUser)
{
    auto trashed = makeCopy("Trashed S.fcpbundle");
    auto removed = makeCopy("Removed S.fcpbundle");
    const fs::path trash = dir / "data/Trash/files";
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
    tick(3);

    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::MovedToTrash}));
    EXPECT_TRUE(fs::exists(trash / "Trashed S.fcpbundle/.tlvn"));
    ASSERT_EQ(removedEvents.size(), 2u);
    EXPECT_EQ(removedEvents[1].kind, Kind::Vanished);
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
    fs::remove(library / ".tlvn");
    editor.release();

    ScopedLogCapture log;
    tick();
    EXPECT_EQ(kinds(), (std::vector{Kind::SeenOpen, Kind::NotACopy}));
    EXPECT_TRUE(fs::exists(library / "CurrentVersion.flexolibrary"));
    EXPECT_TRUE(fs::is_symlink(library / ".fcpcache"));
    EXPECT_TRUE(log.contains(library.path().string()));
}

TEST_F(LibraryDeletorTest, ADeletionThatFailsIsLoggedAndEndsTheWatch)
{
    auto copy = makeCopy("Wedding S.fcpbundle");
    copy.setSync(false);
    copy.addFile("Locked/held.mov", 10);
    handToUnprivileged(dir.path(), {copy / "Locked"});

    const auto status = runUnprivileged([&] {
        auto childQueue = std::make_shared<ManualMainQueue>();
        MainQueue::install(childQueue);
        ScopedLogCapture log;
        std::vector<Kind> seen;
        auto watching = LibraryDeletor::watch(copy.path()).observeValues(
            [&](const LibraryDeletor::WatchEvent& event) { seen.push_back(event.kind); });
        childQueue->advance(LibraryDeletor::kTickInterval);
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
        GTEST_SKIP() << "cannot run a process without file-permission rights here";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::exists(copy / "Locked/held.mov"));
    EXPECT_TRUE(fs::exists(copy / ".tlvn")) << "the marker goes last";
}

TEST_F(LibraryDeletorTest, WatchesSeveralCopiesEachEndingOnItsOwnAndPrunesEndedOnes)
{
    LibraryDeletor deletor;
    auto first = makeCopy("First S.fcpbundle");
    auto second = makeCopy("Second S.fcpbundle");
    deletor.watchForDeletion(first.path());
    deletor.watchForDeletion(second.path());
    EXPECT_EQ(deletor.observerCount(), 2u);

    StandinProcess editor;
    editor.hold({first.path(), second.path()});
    tick();
    editor.release();
    StandinProcess stillOpen;
    stillOpen.hold(second.path());
    tick();
    EXPECT_FALSE(fs::exists(first.path()));
    EXPECT_TRUE(fs::exists(second.path()));
    EXPECT_EQ(deletor.observerCount(), 1u);

    stillOpen.release();
    tick();
    EXPECT_FALSE(fs::exists(second.path()));
    EXPECT_EQ(deletor.observerCount(), 0u);
}

} // namespace
