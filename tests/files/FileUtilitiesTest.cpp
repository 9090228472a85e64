/*
 * Tests FileUtilities against real temporary trees: directory size walks, free-name searches and
 * folder creation, volume mount checks, availability warnings and Trash detection. A size walk
 * reports running totals and then completion, possibly from threads of its own. SizeRecorder
 * therefore collects those calls under a mutex and lets the test wait on a condition variable with
 * kPatience as the bound. Checks that need a mount, a chroot or dropped root rights run in a child
 * via helpers and count wrong answers, or skip when the environment forbids it. Availability tests
 * route warnings into RecordingAlerts and pump a ManualMainQueue until the check answers.
 */
#include "files/FileUtilities.h"

#include "base/Localized.h"
#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "platform/UserAccount.h"
#include "support/ChildProcess.h"
#include "support/RecordingAlerts.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"
#include "support/ActingAsNobody.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;
using FileErrors = FileUtilities::FileErrors;
using VolumeState = FileUtilities::VolumeState;

namespace {

// Upper bound on every wait for a walk, so a walk that never ends fails the test instead of
// hanging it.
constexpr auto kPatience = std::chrono::seconds(60);

void writeFile(const fs::path& path, std::size_t size)
{
    // Parent folders are created first, so callers can name deep paths directly; the file holds
    // exactly size bytes.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; every use passes
    // a string literal.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        // Restores the earlier value if there was one, otherwise removes the variable, so no test
        // leaks its setting.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Everything a size walk sent, collected from the walk's threads.
class SizeRecorder {
public:
    Handlers<std::uint64_t, FileErrors> handlers()
    {
        // Each callback may run on a walk thread, so all of them change state only through record.
        return {
            .next = [this](const std::uint64_t& total) { record([&] { values_.push_back(total); }); },
            .failed = [this](const FileErrors& error) { record([&] { error_ = error; }); },
            .completed = [this] { record([&] { completed_ = true; }); },
        };
    }

    // Waits for completion or failure; false if neither came.
    bool waitForEnd()
    {
        std::unique_lock lock(mutex_);
        // wait_for with a predicate returns the predicate's value, so false means kPatience passed
        // with neither completion nor failure.
        return changed_.wait_for(lock, kPatience, [this] { return completed_ || error_; });
    }

    std::vector<std::uint64_t> values() const
    {
        // Returns a copy taken under the lock, so the caller never reads the vector while a walk
        // thread appends to it.
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::optional<FileErrors> error() const
    {
        std::lock_guard lock(mutex_);
        return error_;
    }
    bool completed() const
    {
        std::lock_guard lock(mutex_);
        return completed_;
    }

private:
    // Notifies under the lock: the waiter may destroy the recorder as soon as it can take it.
    template <typename F>
    void record(F change)
    {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }

    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint64_t> values_;
    std::optional<FileErrors> error_;
    bool completed_ = false;
};

SizeRecorder& measure(SizeRecorder& recorder, const std::string& path)
{
    // Waits while the subscription is still in scope; a missed end is recorded with the path, but
    // the recorder is returned anyway so the caller's assertions still run.
    auto subscription = FileUtilities::directorySizeSignal(path).observe(recorder.handlers());
    EXPECT_TRUE(recorder.waitForEnd()) << path;
    return recorder;
}

// A tree of `folders` folders holding `filesPerFolder` files of 1 to 100 bytes; answers the total.
std::uint64_t buildWideTree(const fs::path& root, int folders, int filesPerFolder)
{
    std::uint64_t total = 0;
    for (int f = 0; f < folders; ++f) {
        auto folder = root / ("folder" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < filesPerFolder; ++i) {
            // Sizes stay within 1 to 100 bytes; for example folder 1, file 2 gives 1 + (31 + 14) %
            // 100 = 46 bytes.
            std::size_t size = 1 + (f * 31 + i * 7) % 100;
            std::ofstream(folder / ("file" + std::to_string(i))) << std::string(size, 'x');
            // The running sum is the exact total a walk of the whole tree must reach.
            total += size;
        }
    }
    return total;
}

class DirectorySizeTest : public ::testing::Test {
protected:
    test::TemporaryDirectory temporary;
};

} // namespace

TEST_F(DirectorySizeTest, AddsTheVisibleFilesOfATreeWithoutFollowingLinks)
{
    auto library = temporary / "Lib.fcpbundle";
    writeFile(library / "Settings.plist", 100);
    writeFile(library / "Event 1" / "CurrentVersion.fcpevent", 2000);
    writeFile(library / "Event 1" / "Render Files" / "a" / "b.mov", 30000);
    fs::create_directories(library / "Event 2" / "empty");
    // Items whose names start with a dot, here and in the next two lines, are left out of the
    // expected total.
    writeFile(library / ".lock", 7);
    writeFile(library / ".hidden" / "inside.mov", 50000);
    writeFile(library / "Event 1" / ".DS_Store", 6000);
    // The 900000-byte file is reachable only through links, so counting it would mean a link was
    // followed.
    writeFile(temporary / "outside" / "big.mov", 900000);
    // A link to "." would loop forever if followed; its name also starts with a dot.
    fs::create_directory_symlink(".", library / ".fcpcache");
    fs::create_directory_symlink(temporary / "outside", library / "Event 2" / "linked folder");
    fs::create_symlink(temporary / "outside" / "big.mov", library / "linked.mov");
    // The links hold absolute targets, so the length of each target string is the size a link
    // counts for; the expected total is 32100 plus the two lengths.
    const auto linkedFolderLength = (temporary / "outside").string().size();
    const auto linkedFileLength = (temporary / "outside" / "big.mov").string().size();

    SizeRecorder recorder;
    measure(recorder, library.string());

    // Links count as themselves: the length of the path they hold.
    const std::uint64_t expected = 100 + 2000 + 30000 + linkedFolderLength + linkedFileLength;
    ASSERT_TRUE(recorder.completed());
    ASSERT_FALSE(recorder.values().empty());
    // Earlier values are running totals; the last one is the final total.
    EXPECT_EQ(recorder.values().back(), expected);
    EXPECT_FALSE(recorder.error());
}

// A share gets many readers at once; they add up the same total.
TEST_F(DirectorySizeTest, ATreeOnAShareAddsUpAsOnTheDisk)
{
    const fs::path served = temporary / "served";
    const fs::path mountPoint = temporary / "share";
    fs::create_directories(mountPoint);
    // 60 folders of 20 files give 1200 files, each read through the share's delay.
    const std::uint64_t expected = buildWideTree(served, 60, 20);
    fs::create_directories(served / "folder3" / "deeper" / "still deeper");
    writeFile(served / "folder3" / "deeper" / "still deeper" / "clip.mov", 12345);
    // Hidden on the share as on the disk, so its 50000 bytes are not expected.
    writeFile(served / ".hidden" / "inside.mov", 50000);
    std::string whyNot;
    auto share = test::SimulatedShare::mount(served, mountPoint, {.delayMilliseconds = 0.2}, whyNot);
    // The share may be unavailable here; whyNot carries the reason into the skip message.
    if (!share)
        TOLVANE_SKIP() << whyNot;

    SizeRecorder recorder;
    measure(recorder, mountPoint.string());
    ASSERT_TRUE(recorder.completed());
    EXPECT_EQ(recorder.values().back(), expected + 12345);
}

TEST_F(DirectorySizeTest, SingleItemsAndTheHomeFolder)
{
    writeFile(temporary / "home" / "Movies" / "a.mov", 1234);
    writeFile(temporary / "file.mov", 4321);
    fs::create_directory(temporary / "empty");
    fs::create_symlink(temporary / "home", temporary / "link");
    // HOME points into the temporary folder, so "~" expands to a tree holding only a.mov.
    ScopedEnvironment home("HOME", (temporary / "home").string());

    struct Case {
        std::string path;
        std::vector<std::uint64_t> values;
    };
    // Each case expects exactly one value, with no running total before it.
    for (const auto& [path, values] : std::vector<Case>{
             {(temporary / "file.mov").string(), {4321}},
             {(temporary / "empty").string(), {0}},
             // The link itself is measured, not the folder it points to.
             {(temporary / "link").string(), {0}},
         }) {
        SizeRecorder recorder;
        measure(recorder, path);
        EXPECT_EQ(recorder.values(), values) << path;
        EXPECT_TRUE(recorder.completed()) << path;
    }
    // Both tilde forms expand against HOME and total the 1234 bytes of a.mov.
    for (auto path : {"~/Movies", "~"}) {
        SizeRecorder recorder;
        measure(recorder, path);
        ASSERT_FALSE(recorder.values().empty()) << path;
        EXPECT_EQ(recorder.values().back(), 1234u) << path;
    }
}

TEST_F(DirectorySizeTest, AMissingPathFailsWithoutAValue)
{
    // A missing leaf, a path under a missing folder and the empty string all fail with
    // BadEnumeration, with no value and no completion.
    for (auto path : {(temporary / "missing").string(), (temporary / "missing" / "deeper").string(), std::string()}) {
        SizeRecorder recorder;
        measure(recorder, path);
        EXPECT_EQ(recorder.error(), FileErrors::BadEnumeration) << path;
        EXPECT_TRUE(recorder.values().empty()) << path;
        EXPECT_FALSE(recorder.completed()) << path;
    }
}

TEST_F(DirectorySizeTest, UnreadableFoldersInsideAreSkippedButAnUnreadableRootFails)
{
    auto root = temporary / "root";
    writeFile(root / "readable" / "a", 10);
    writeFile(root / "locked" / "b", 20);
    writeFile(root / "locked" / "c", 30);
    writeFile(root / "b", 5);
    // Others may traverse the temporary folder, so the unprivileged user reaches root while locked
    // stays closed to everyone.
    fs::permissions(temporary.path(), fs::perms(0755));
    fs::permissions(root / "locked", fs::perms::none);
    auto lockedRoot = root / "locked";

    // Permission bits do not stop root, so the walk has to run as an unprivileged user; without
    // one the test is skipped.
    test::ActingAsNobody nobody;
    if (!nobody.ok())
        TOLVANE_SKIP() << "cannot give up root's rights";
    SizeRecorder inside;
    measure(inside, root.string());
    SizeRecorder unreadable;
    measure(unreadable, lockedRoot.string());

    EXPECT_TRUE(inside.completed());
    ASSERT_FALSE(inside.values().empty());
    // 15 is readable/a (10) plus b (5); the 20 and 30 bytes in the locked folder are skipped.
    EXPECT_EQ(inside.values().back(), 15u);
    // A root that cannot be read fails outright rather than reporting 0.
    EXPECT_EQ(unreadable.error(), FileErrors::BadEnumeration);
    EXPECT_TRUE(unreadable.values().empty());
}

// Measuring a library is no use of it: the access times of its folders stay.
TEST_F(DirectorySizeTest, LeavesTheAccessTimesOfTheFoldersAlone)
{
    auto library = temporary / "Lib.fcpbundle";
    writeFile(library / "Event 1" / "Render Files" / "a.mov", 300);
    writeFile(library / "Event 2" / "b.mov", 20);
    // Older than a day, so that even relatime would bring them up to date.
    const timespec old[2] = {{::time(nullptr) - 3 * 86400, 0}, {0, UTIME_OMIT}};
    // Collects the library folder and every folder under it, since every one of them must keep its
    // old access time.
    std::vector<fs::path> folders = {library};
    for (const auto& entry : fs::recursive_directory_iterator(library)) {
        if (entry.is_directory())
            folders.push_back(entry.path());
    }
    for (const auto& folder : folders)
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);

    SizeRecorder recorder;
    measure(recorder, library.string());
    ASSERT_TRUE(recorder.completed());
    // 320 is a.mov (300) plus b.mov (20).
    EXPECT_EQ(recorder.values().back(), 320u);
    for (const auto& folder : folders) {
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        // Only seconds are compared, against the time set before the walk.
        EXPECT_EQ(status.st_atim.tv_sec, old[0].tv_sec) << folder;
    }
}

TEST_F(DirectorySizeTest, RunningTotalsRiseToTheExactTotal)
{
    // 40 folders of 200 files give 8000 files, enough for running totals before the end.
    const auto total = buildWideTree(temporary.path(), 40, 200);

    SizeRecorder recorder;
    measure(recorder, temporary.path().string());

    auto values = recorder.values();
    ASSERT_GE(values.size(), 2u) << "running totals while walking, then the final one";
    // Totals never go down, and a first value below the total shows at least one partial total was
    // sent.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_LT(values.front(), total);
    EXPECT_EQ(values.back(), total);
    EXPECT_TRUE(recorder.completed());
}

TEST_F(DirectorySizeTest, DisposingTheHandleStopsTheWalkWithoutCompletion)
{
    // 100 folders of 200 files give 20000 files, so the walk is still running when the first value
    // disposes it.
    buildWideTree(temporary.path(), 100, 200);

    // The handle alone is disposed, so anything the walk still sent would arrive.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> values;
    bool completed = false;
    bool walkEnded = false;
    // Set once handle holds the walk's Disposable; a value can arrive before directorySize has
    // returned.
    bool handleReady = false;
    Disposable handle;
    // The walk holds the observer, and through it these handlers, until its last thread is done.
    auto endOfWalk = std::shared_ptr<void>(nullptr, [&](void*) {
        // The deleter runs when the last copy of endOfWalk is released, which happens once the
        // walk has let go of both handlers.
        std::lock_guard lock(mutex);
        walkEnded = true;
        changed.notify_all();
    });
    auto signal = Signal<std::uint64_t, FileErrors>([&](Observer<std::uint64_t, FileErrors> observer) {
        std::lock_guard lock(mutex);
        // The mutex is held while assigning, so a handler waiting on handleReady never sees a
        // half-assigned handle.
        handle = FileUtilities::directorySize(temporary.path().string(), observer);
        handleReady = true;
        changed.notify_all();
        // An empty Disposable, so observing the signal gives no other way to stop the walk than
        // the handle.
        return Disposable();
    });
    std::ignore = signal.observe({
        .next = [&, endOfWalk](const std::uint64_t& total) {
            // Waits for the handle, keeps the first value and disposes right away; values later
            // than this would show that disposal did not stop delivery.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return handleReady; });
            values.push_back(total);
            handle.dispose();
        },
        .completed = [&, endOfWalk] {
            std::lock_guard lock(mutex);
            completed = true;
        },
    });
    // Drops the test's own copy, so only the handlers' copies keep the deleter from running.
    endOfWalk.reset();

    std::unique_lock lock(mutex);
    // walkEnded proves the walk released its handlers, so the counts below are final.
    ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return walkEnded; }));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_FALSE(completed);
}

TEST(FileUtilities, UniquePathCountsUpBesideTheTakenName)
{
    test::TemporaryDirectory temporary;
    fs::create_directory(temporary / "Lib.fcpbundle");
    fs::create_directory(temporary / "Lib-1.fcpbundle");
    fs::create_directory(temporary / "Single.fcpbundle");
    fs::create_directory(temporary / "Folder");
    // The link's target does not exist, yet the name counts as taken.
    fs::create_symlink(temporary / "nowhere", temporary / "Dangling.fcpbundle");

    struct Case {
        std::string name;
        std::string expected;
    };
    // A free name is kept; otherwise "-N" goes before the extension, and Lib-1 being taken moves
    // Lib on to Lib-2.
    for (const auto& [name, expected] : std::vector<Case>{
             {"Free.fcpbundle", "Free.fcpbundle"},
             {"Single.fcpbundle", "Single-1.fcpbundle"},
             {"Lib.fcpbundle", "Lib-2.fcpbundle"},
             {"Folder", "Folder-1"},
             {"Dangling.fcpbundle", "Dangling-1.fcpbundle"},
         }) {
        auto path = FileUtilities::uniquePath(temporary / name);
        ASSERT_TRUE(path.ok()) << name << ": " << path.error().description();
        EXPECT_EQ(path.value(), temporary / expected) << name;
    }
}

// A candidate that cannot be checked used to count as taken, so the search
// never ended.
TEST(FileUtilities, ANameThatCannotBeCheckedEndsTheSearchWithItsError)
{
    test::TemporaryDirectory temporary;
    // Two links pointing at each other make any path through loop-a fail with ELOOP.
    fs::create_symlink(temporary / "loop-b", temporary / "loop-a");
    fs::create_symlink(temporary / "loop-a", temporary / "loop-b");
    std::ofstream(temporary / "file") << "x";
    fs::create_directory(temporary / "closed");
    // Others may enter the temporary folder, so the unprivileged user reaches "closed" and is
    // refused there with EACCES.
    fs::permissions(temporary.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(temporary / "closed", fs::perms::none);

    struct Case {
        fs::path path;
        int error;
    };
    // A file used as a folder fails with ENOTDIR.
    std::vector<Case> cases{{temporary / "loop-a/Lib.fcpbundle", ELOOP}, {temporary / "file/Lib.fcpbundle", ENOTDIR}};
    for (const auto& [path, error] : cases) {
        auto found = FileUtilities::uniquePath(path);
        ASSERT_FALSE(found.ok()) << path;
        EXPECT_EQ(found.error().code, error) << found.error().description();
        // Creating a folder must stop with the same error as the search.
        auto made = FileUtilities::createUniqueFolder(FileUtilities::FreeName::of(path));
        ASSERT_FALSE(made.ok()) << path;
        EXPECT_EQ(made.error().code, error) << made.error().description();
    }

    test::ActingAsNobody nobody;
    if (!nobody.ok())
        TOLVANE_SKIP() << "cannot give up root's rights here";
    auto found = FileUtilities::uniquePath(temporary / "closed/Lib.fcpbundle");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code, EACCES);
    // The description has to name the folder that refused access.
    EXPECT_NE(found.error().description().find(temporary / "closed"), std::string::npos) << found.error().description();
}

TEST(FileUtilities, ANameTooLongIsShortenedOnACharacterBoundaryKeepingItsEnding)
{
    test::TemporaryDirectory temporary;
    // 90 characters of three bytes each: with the tail, longer than the file system allows.
    std::string base;
    for (int i = 0; i < 90; ++i)
        base += "\xE5\x86\x99";  // 写
    // Folder, base, tail and extension; a counter, when needed, goes between the tail and the
    // extension.
    const FileUtilities::FreeName name{temporary.path(), base, " copy", ".fcpbundle"};
    // The limit comes from the file system holding the folder, not from a fixed number.
    const std::size_t limit = FileUtilities::maximumNameLength(temporary.path());
    ASSERT_GT(base.size() + name.tail.size() + name.extension.size(), limit);

    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto made = FileUtilities::createUniqueFolder(name);
        ASSERT_TRUE(made.ok()) << made.error().description();
        names.push_back(made.value().filename().string());
    }
    // The first folder takes the bare tail; later ones count up from -1 before the extension.
    const std::string endings[] = {" copy.fcpbundle", " copy-1.fcpbundle", " copy-2.fcpbundle"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& made = names[i];
        SCOPED_TRACE(made);
        EXPECT_LE(made.size(), limit);
        ASSERT_TRUE(made.ends_with(endings[i]));
        const auto kept = made.substr(0, made.size() - endings[i].size());
        // Each character of the base is three bytes, so a kept length that is not a multiple of 3
        // would split one.
        EXPECT_EQ(kept.size() % 3, 0u) << "cut between the bytes of a character";
        EXPECT_TRUE(base.starts_with(kept));
        // At most one character more than needed is cut; for example, with a limit of 255 and the
        // 15-byte first ending, 240 bytes remain, exactly 80 characters.
        EXPECT_GT(kept.size(), limit - endings[i].size() - 3) << "no more cut than needed";
        EXPECT_TRUE(fs::is_directory(temporary / made));
    }
    // The search alone continues the count where the created folders stop.
    auto next = FileUtilities::uniquePath(name);
    ASSERT_TRUE(next.ok());
    EXPECT_TRUE(next.value().filename().string().ends_with(" copy-3.fcpbundle"));

    // An ending that leaves no room for any of the name cannot be had.
    auto hopeless = FileUtilities::uniquePath({temporary.path(), "Lib", std::string(limit, 'x'), ""});
    // A tail of limit bytes leaves no byte for the base, so the search fails with ENAMETOOLONG.
    ASSERT_FALSE(hopeless.ok());
    EXPECT_EQ(hopeless.error().code, ENAMETOOLONG);
}

TEST(FileUtilities, VolumesFollowTheirPrefixesCaseSensitively)
{
    // The current user's name forms the per-user prefixes under /media and /run/media.
    const auto user = UserAccount::name();
    struct Case {
        std::string path;
        VolumeState expected;
    };
    // Paths under no known prefix, or under a prefix with a different case, uid or user, count as
    // mounted with no volume name; /mnt/ and / name no volume.
    for (const auto& [path, expected] : std::vector<Case>{
             {"/Users/u/Movies/A.fcpbundle", {true, std::nullopt}},
             {"/volumes/Media/A.fcpbundle", {true, std::nullopt}},
             {"/Volumes/Tolvane Missing Volume/A.fcpbundle", {false, "Tolvane Missing Volume"}},
             {"/media/" + user + "/Missing/A.fcpbundle", {false, "Missing"}},
             {"/run/media/" + user + "/Missing/A.fcpbundle", {false, "Missing"}},
             {"/mnt/Missing/A.fcpbundle", {false, "Missing"}},
             {"/run/user/" + std::to_string(::getuid()) + "/gvfs/smb-share:server=nas,share=x/A.fcpbundle",
              {false, "smb-share:server=nas,share=x"}},
             {"/run/user/" + std::to_string(::getuid() + 1) + "/gvfs/smb-share:server=nas,share=x/A.fcpbundle",
              {true, std::nullopt}},
             {"/media/someone-else/Missing/A.fcpbundle", {true, std::nullopt}},
             {"/Media/" + user + "/Missing/A.fcpbundle", {true, std::nullopt}},
             {"/mnt/", {true, std::nullopt}},
             {"/", {true, std::nullopt}},
         }) {
        auto state = FileUtilities::isVolumeMounted(path);
        EXPECT_EQ(state.mounted, expected.mounted) << path;
        EXPECT_EQ(state.volumeName, expected.volumeName) << path;
    }
}

TEST(FileUtilities, AVolumeUnderVolumesIsMountedWhenItsFolderExists)
{
    test::TemporaryDirectory root;
    // In a child whose root folder is a fresh file system, /Volumes/Media exists.
    auto mismatches = test::runOnSmallFileSystem(root.path(), "size=1m", [&] {
        fs::create_directories(root / "Volumes" / "Media");
        // 100 marks a failed setup, apart from the count of wrong answers the child otherwise
        // returns.
        if (::chroot(root.path().c_str()) != 0 || ::chdir("/") != 0)
            return 100;
        int wrong = 0;
        // Each bool mismatch adds 1; under /Volumes, a folder that exists counts as a mounted
        // volume.
        wrong += FileUtilities::isVolumeMounted("/Volumes/Media/A.fcpbundle") != VolumeState{true, "Media"};
        wrong += FileUtilities::isVolumeMounted("/Volumes/Other/A.fcpbundle") != VolumeState{false, "Other"};
        return wrong;
    });
    // No result or the setup code means the environment refused, so the test is skipped rather
    // than failed.
    if (!mismatches || *mismatches == 100)
        TOLVANE_SKIP() << "cannot give a child a root folder of its own here";
    EXPECT_EQ(*mismatches, 0);
}

TEST(FileUtilities, ALinuxVolumeIsMountedWhenItsFolderIsAMountPoint)
{
    // Fresh folders over /mnt and /run, seen by the child only.
    auto mismatches = test::runOnSmallFileSystem("/mnt", "size=1m", [&] {
        // In a user namespace the child has a name of its own.
        const std::string runMedia = "/run/media/" + UserAccount::name();
        // A fresh tmpfs over /run keeps the folders made below visible to the child only.
        if (::mount("tmpfs", "/run", "tmpfs", 0, nullptr) != 0)
            return 100;
        fs::create_directories("/mnt/Media");
        fs::create_directories("/mnt/Plain");
        fs::create_directories(runMedia + "/Disk");
        const std::string gvfs = "/run/user/" + std::to_string(::getuid()) + "/gvfs";
        fs::create_directories(gvfs + "/sftp:host=nas");
        // Media and Disk become real mount points; Plain stays a plain folder and must count as
        // not mounted.
        if (::mount("tmpfs", "/mnt/Media", "tmpfs", 0, nullptr) != 0
            || ::mount("tmpfs", (runMedia + "/Disk").c_str(), "tmpfs", 0, nullptr) != 0)
            return 100;
        struct Case {
            std::string path;
            VolumeState expected;
        };
        int wrong = 0;
        for (const auto& [path, expected] : std::vector<Case>{
                 {"/mnt/Media/A.fcpbundle", {true, "Media"}},
                 {"/mnt/Media", {true, "Media"}},
                 {"/mnt/Plain/A.fcpbundle", {false, "Plain"}},
                 {runMedia + "/Disk/Sub/A.fcpbundle", {true, "Disk"}},
                 {gvfs + "/sftp:host=nas/A.fcpbundle", {true, "sftp:host=nas"}},
             }) {
            // The gvfs entry is expected as mounted although nothing is mounted on it, so under
            // gvfs the folder existing is enough.
            if (FileUtilities::isVolumeMounted(path) != expected) {
                std::cerr << "wrong answer for " << path << '\n';
                ++wrong;
            }
        }
        return wrong;
    });
    if (!mismatches || *mismatches == 100)
        TOLVANE_SKIP() << "cannot mount file systems here";
    EXPECT_EQ(*mismatches, 0);
}

namespace {

class AvailabilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Warnings go to the recorder and callbacks to the manual queue during each test.
        Alerts::setShared(alerts);
        MainQueue::install(queue);
    }
    void TearDown() override
    {
        MainQueue::install(nullptr);
        Alerts::setShared(nullptr);
    }

    // Answers whether the check let the caller go on.
    bool check(const fs::path& url)
    {
        bool available = false;
        // Only warnings added by this check end the wait, not those left by an earlier check in
        // the same test.
        const auto warningsBefore = alerts->warnings().size();
        FileUtilities::checkAvailabilityInBackground(url, [&] { available = true; });
        // Pumps the queue until the callback runs or a new warning appears; a check that does
        // neither fails the expectation.
        EXPECT_TRUE(queue->runUntil([&] { return available || alerts->warnings().size() > warningsBefore; }));
        return available;
    }

    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    test::TemporaryDirectory temporary;
};

} // namespace

TEST_F(AvailabilityTest, AnExistingLibraryPassesWithoutAWarning)
{
    fs::create_directory(temporary / "Lib.fcpbundle");
    EXPECT_TRUE(check(temporary / "Lib.fcpbundle"));
    EXPECT_TRUE(alerts->warnings().empty());
}

TEST_F(AvailabilityTest, AMissingLibraryIsReportedAsGoneOrAsOnAnUnmountedVolume)
{
    // A missing path in an ordinary folder gets the unableToLocate text.
    EXPECT_FALSE(check(temporary / "Gone.fcpbundle"));
    // A path under /Volumes whose volume folder is missing gets the volumeNotMounted text, naming
    // "Media".
    EXPECT_FALSE(check("/Volumes/Media/Lib.fcpbundle"));

    const auto& message = Localized::text("document.unavailable");
    const auto& gone = Localized::text("document.unableToLocate");
    const auto unmounted = Localized::format("document.volumeNotMounted", {"Media"});
    EXPECT_EQ(alerts->warnings(),
        (std::vector<test::RecordingAlerts::Warning>{{message, gone}, {message, unmounted}}));
    // Each text is in the table, and the volume is named.
    EXPECT_NE(message, "document.unavailable");
    EXPECT_NE(gone, "document.unableToLocate");
    // The volume name appears in typographic quotes.
    EXPECT_NE(unmounted.find("“Media”"), std::string::npos);
}

TEST_F(AvailabilityTest, WhatIsNoLibraryOrCannotBeReadIsReportedForWhatItIs)
{
    const auto fifo = temporary / "Pipe.fcpbundle";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", temporary / "Zero.fcpbundle");
    // A loop of links fails its stat with ELOOP, like a share with EIO: not "gone".
    fs::create_symlink("Loop.fcpbundle", temporary / "Loop.fcpbundle");

    for (const auto& path : {fifo, temporary / "Zero.fcpbundle", temporary / "Loop.fcpbundle"}) {
        // Checked directly; warnUnavailable then turns each result into one warning, in order.
        const auto availability = FileUtilities::availabilityOfUrl(path);
        EXPECT_FALSE(availability.available) << path;
        FileUtilities::warnUnavailable(availability);
    }

    const auto& message = Localized::text("document.unavailable");
    const auto& notALibrary = Localized::text("document.notALibrary");
    const auto unreadable = Localized::format("document.unreadable", {std::generic_category().message(ELOOP)});
    // The pipe and the link to a device both count as no library; the link loop gets the
    // unreadable text with the ELOOP message.
    EXPECT_EQ(alerts->warnings(), (std::vector<test::RecordingAlerts::Warning>{
                                      {message, notALibrary}, {message, notALibrary}, {message, unreadable}}));
    EXPECT_NE(notALibrary, "document.notALibrary");
    EXPECT_NE(unreadable.find(std::generic_category().message(ELOOP)), std::string::npos) << unreadable;
}

namespace {

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Trash2 is a look-alike sibling that must not count, and "linked data" reaches the same
        // Trash through a link.
        fs::create_directories(dataHome / "Trash" / "files");
        fs::create_directories(dataHome / "Trash2" / "files");
        fs::create_directory_symlink(dataHome, temporary / "linked data");
    }

    test::TemporaryDirectory temporary;
    fs::path dataHome = temporary / "data";
    // Declared after dataHome because it is built from it; members are initialized in order of
    // declaration.
    ScopedEnvironment xdgDataHome{"XDG_DATA_HOME", dataHome.string()};
};

struct TrashCase {
    fs::path path;
    bool inTrash;
};

int countWrongAnswers(const std::vector<TrashCase>& cases)
{
    // Wrong paths are printed so a failure inside a child process still names them; the count
    // becomes the child's result.
    int wrong = 0;
    for (const auto& [path, inTrash] : cases) {
        if (FileUtilities::isInTrash(path) != inTrash) {
            std::cerr << "wrong answer for " << path << '\n';
            ++wrong;
        }
    }
    return wrong;
}

} // namespace

TEST_F(TrashTest, TheHomeTrashHoldsItsOwnItemsOnly)
{
    // Paths are resolved before comparing: ".." inside Trash/files stays inside, Trash/.. leaves
    // it, and the path through the link counts.
    EXPECT_EQ(countWrongAnswers({
                  {dataHome / "Trash" / "files" / "Lib.fcpbundle", true},
                  {dataHome / "Trash" / "files" / "Lib.fcpbundle" / "Event" / "x", true},
                  {dataHome / "Trash/files/../files/Lib.fcpbundle", true},
                  {temporary / "linked data" / "Trash" / "files" / "Lib.fcpbundle", true},
                  {dataHome / "Trash2" / "files" / "Lib.fcpbundle", false},
                  {dataHome / "Trash.fcpbundle", false},
                  {dataHome / "Trash/../Lib.fcpbundle", false},
                  {temporary / "Movies" / "Lib.fcpbundle", false},
                  // On the home file system only the home Trash counts.
                  {temporary / (".Trash-" + std::to_string(::getuid())) / "files" / "Lib.fcpbundle", false},
                  // A relative path has no file system to ask.
                  {"data/Trash/files/Lib.fcpbundle", false},
              }),
        0);
}

TEST_F(TrashTest, AnotherMountHasTrashFoldersAtItsTop)
{
    auto volume = temporary / "volume";
    auto plainVolume = temporary / "plain";
    fs::create_directory(volume);
    fs::create_directory(plainVolume);
    // The child gets a fresh file system on volume and mounts another on plainVolume, so both are
    // tops of mounts apart from the home one.
    auto mismatches = test::runOnSmallFileSystem(volume, "size=1m", [&] {
        if (::mount("tmpfs", plainVolume.c_str(), "tmpfs", 0, nullptr) != 0)
            return 100;
        // In a user namespace the child has an identity of its own.
        const auto uid = std::to_string(::getuid());
        // A shared Trash counts only when it is sticky, so users cannot take each other's items.
        fs::create_directory(volume / ".Trash");
        ::chmod((volume / ".Trash").c_str(), 01777);
        // This shared Trash is not sticky, so ".Trash/uid" does not count on plainVolume while
        // ".Trash-uid" still does.
        fs::create_directory(plainVolume / ".Trash");
        // Folder names must match the uid exactly, and the home Trash still counts from inside the
        // child.
        return countWrongAnswers({
            {volume / (".Trash-" + uid) / "files" / "Lib.fcpbundle", true},
            {volume / ".Trash" / uid / "files" / "Lib.fcpbundle", true},
            {plainVolume / (".Trash-" + uid) / "files" / "Lib.fcpbundle", true},
            {plainVolume / ".Trash" / uid / "files" / "Lib.fcpbundle", false},
            {volume / (".Trash-" + uid + "2") / "files" / "Lib.fcpbundle", false},
            {volume / ".Trash" / (uid + "0") / "files" / "Lib.fcpbundle", false},
            {volume / "Lib.fcpbundle", false},
            {volume / "data" / "Trash" / "files" / "Lib.fcpbundle", false},
            {dataHome / "Trash" / "files" / "Lib.fcpbundle", true},
        });
    });
    if (!mismatches || *mismatches == 100)
        TOLVANE_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(*mismatches, 0);
}
