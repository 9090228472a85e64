/*
 * Tests AsyncCopyOperation, which copies a file, a link or a folder tree from one path to another
 * when start() is called. The copy runs on the calling thread, optionally with worker threads. A
 * test sets a copied callback for progress, a finished callback and sometimes a clock, calls
 * start, then reads state, resultCode, copyError and totalBytesCopied. runCopy and copyTree record
 * what the callbacks saw into an Outcome, makeLibrary builds a package holding every kind of item
 * and metadata a copy must keep, and TreeSnapshot compares whole trees. The failure tests use
 * small, read-only or unprivileged environments and skip where these cannot be set up.
 */
#include "files/AsyncCopyOperation.h"

#include "base/SystemLog.h"
#include "support/ChildProcess.h"
#include "support/FileMaking.h"
#include "support/ReadOnlyFolder.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"
#include "support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;
using State = AsyncCopyOperation::State;

namespace {

// Times are in nanoseconds: kBaseTime is 1.6e9 seconds, or 1.6e18 ns, well inside the int64 limit
// of about 9.2e18.
constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kBaseTime = 1600000000 * kSecond;

bool isRoot()
{
    return ::geteuid() == 0;
}

// resultCode is 0 on success and a negative errno on failure, as the failure tests expect.
struct Outcome {
    State state;
    std::int32_t resultCode;
    bool copyError;
    int finishedCalls;
    State stateSeenWhenFinished;
    // Values passed to the copied callback, which the tests expect to be running totals, such as
    // 1, 2, 3 for three one-byte files.
    std::vector<std::int64_t> reports;
};

// Runs the operation on the calling thread, as the copy job's background
// task does, and records what its callbacks saw.
Outcome runCopy(AsyncCopyOperation& operation)
{
    Outcome outcome{};
    // Both callbacks capture this local Outcome by reference, so they may only fire while start()
    // runs here.
    operation.setCopiedCallback([&](std::int64_t bytes) { outcome.reports.push_back(bytes); });
    operation.setFinishedCallback([&](AsyncCopyOperation& finished) {
        ++outcome.finishedCalls;
        outcome.stateSeenWhenFinished = finished.state();
    });
    operation.start();
    // start has returned by this point, so the state and the result are final.
    outcome.state = operation.state();
    outcome.resultCode = operation.resultCode();
    outcome.copyError = operation.copyError();
    return outcome;
}

Outcome copyTree(const fs::path& from, const fs::path& to, unsigned workers = 2)
{
    AsyncCopyOperation operation(from, to);
    operation.setWorkers(workers);
    return runCopy(operation);
}

std::int64_t regularBytes(const test::TreeSnapshot& snapshot)
{
    std::int64_t total = 0;
    for (const auto& [path, item] : snapshot.items) {
        // Only regular files count, so directories, links, the pipe and the socket add nothing,
        // while the sparse file counts its full logical size.
        if (S_ISREG(item.mode))
            total += item.size;
    }
    return total;
}

void setAttribute(const fs::path& path, const std::string& name, const std::string& value)
{
    // Where the file system has no room for such attributes the copy has
    // none to keep either; the comparison covers what could be set.
    ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
}

void makeSocket(const fs::path& path)
{
    // Binding leaves a socket node in the tree, and closing the descriptor does not remove it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A package shaped like a real library, with everything a copy must keep.
void makeLibrary(const fs::path& root)
{
    fs::create_directories(root / "11-30-25" / "Original Media");
    fs::create_directories(root / "11-30-25" / "Render Files" / "Peaks Data" / "E9EC011A");
    fs::create_directories(root / "read-only");
    fs::create_directories(root / "shared");
    fs::create_directories(root / "odd names");
    fs::create_directories(root / "links");
    // A link to "." forms a cycle, and the copy must keep it as a link rather than descend into
    // it.
    fs::create_symlink(".", root / ".fcpcache");
    // An empty file, so empty regular files are covered too.
    test::writeFile(root / ".lock", "");
    test::writeFile(root / "Settings.plist", "<plist version=\"1.0\"><dict/></plist>\n");
    test::writeSeededFile(root / "11-30-25" / "CurrentVersion.fcpevent", 122880, 1);
    // Larger than one step of the data copy, so progress comes mid-file.
    test::writeSeededFile(root / "11-30-25" / "Original Media" / "clip.mov", 20 << 20, 2);
    setAttribute(root / "11-30-25" / "Original Media" / "clip.mov", "user.com.apple.quarantine", "0083;5f;Final Cut");
    test::writeSeededFile(root / "11-30-25" / "Render Files" / "Peaks Data" / "E9EC011A" / "Frame 0 - 1023", 28736, 3);
    test::writeFile(root / "read-only" / "frozen", "cannot change");
    fs::permissions(root / "read-only" / "frozen", fs::perms(0444));
    // The folder is made read-only only after its file is written, because nothing can be created
    // in it afterwards.
    fs::permissions(root / "read-only", fs::perms(0555));
    test::writeFile(root / "script", "#!/bin/sh\n");
    fs::permissions(root / "script", fs::perms(0755));
    test::writeFile(root / "private", "secret");
    fs::permissions(root / "private", fs::perms(0600));
    test::writeFile(root / "shared" / "with-acl", "shared");
    // An access ACL on the file, a default ACL on the folder, and below it a user attribute
    // holding binary data.
    setAttribute(root / "shared" / "with-acl", "system.posix_acl_access", test::posixAcl(0644, {{65534, 4}}));
    setAttribute(root / "shared", "system.posix_acl_default", test::posixAcl(0755, {{65534, 5}}));
    // The explicit length of 12 keeps the embedded NUL, which a C string would cut off.
    setAttribute(root / "shared", "user.note", std::string("binary\0value", 12));

    const int fd = ::open((root / "sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "data in the middle", 18, 16 << 20), 18);
    ASSERT_EQ(::pwrite(fd, "and near the end", 16, (48 << 20) - 100), 16);
    // Trace: 18 bytes at 16 MiB and 16 bytes ending 84 bytes before 48 MiB, then extended to 64
    // MiB, giving a 64 MiB file with two small data regions and holes everywhere else.
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0640), 0);
    makeSocket(root / "socket");

    // The names hold a newline, bytes that are not UTF-8, a leading space and a leading dash, and
    // each file contains its own name.
    for (const char* name : {"new\nline", "bad\xff\xfe utf-8", " leading space", "-dash"})
        test::writeFile(root / "odd names" / name, name);
    // An absolute link back to the package root, a dangling link, a two-link loop and a relative
    // link to a folder, all of which the copy must reproduce as links.
    fs::create_symlink(fs::absolute(root), root / "links" / "package");
    fs::create_symlink("missing/target", root / "links" / "dangling");
    fs::create_symlink("loop-b", root / "links" / "loop-a");
    fs::create_symlink("loop-a", root / "links" / "loop-b");
    fs::create_symlink("../11-30-25", root / "links" / "folder");

    // Changing ownership, set-user-ID files, link ownership and device nodes need root, so these
    // items exist only when the tests run as root.
    if (isRoot()) {
        test::writeFile(root / "owned", "someone else's");
        ASSERT_EQ(::chown((root / "owned").c_str(), 12345, 23456), 0);
        test::writeFile(root / "set-user", "#!/bin/sh\n");
        ASSERT_EQ(::chown((root / "set-user").c_str(), 12345, 23456), 0);
        ASSERT_EQ(::chmod((root / "set-user").c_str(), 04755), 0);
        ASSERT_EQ(::lchown((root / "links" / "dangling").c_str(), 12345, 23456), 0);
        ASSERT_EQ(::mknod((root / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }

    // Distinct times to the nanosecond; accessed before modified, so that any
    // read that is allowed to update an access time would do it.
    std::int64_t step = 0;
    // Trace: the first entry gets an access time of kBaseTime+1000003 ns and a modification time
    // of kBaseTime+1 s+7000001 ns, and each later step adds 1000003 and 7000001 ns, so no two
    // entries share a time.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ++step;
        test::setTimes(entry.path(), kBaseTime + step * 1000003, kBaseTime + kSecond + step * 7000001);
    }
    // The iterator does not visit the root itself, so the root's times are set here.
    test::setTimes(root, kBaseTime, kBaseTime + 3 * kSecond + 123456789);
}

class AsyncCopyOperationTest : public ::testing::Test {
protected:
    test::TemporaryDirectory folder;
    // Each test gets its own temporary folder, so the source and the destination start out absent.
    fs::path source = folder / "Wedding.fcpbundle";
    fs::path destination = folder / "Wedding copy.fcpbundle";
};

class AsyncCopyOperationWorkersTest : public AsyncCopyOperationTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(AsyncCopyOperationWorkersTest, CopiesALibraryIdenticallyAndLeavesTheSourceAlone)
{
    makeLibrary(source);
    const auto before = test::TreeSnapshot::of(source);
    auto expected = before;
    expected.items.erase("socket"); // sockets cannot be copied and are left out

    const Outcome outcome = copyTree(source, destination, GetParam());

    EXPECT_EQ(outcome.state, State::Succeeded);
    EXPECT_EQ(outcome.resultCode, 0);
    EXPECT_FALSE(outcome.copyError);
    EXPECT_EQ(outcome.finishedCalls, 1);
    EXPECT_EQ(outcome.stateSeenWhenFinished, State::Succeeded);
    const auto copied = test::TreeSnapshot::of(destination);
    // An empty list of differences means the copy matches the source tree, with the socket left
    // out.
    EXPECT_EQ(test::TreeSnapshot::differences(expected, copied), std::vector<std::string>{});
    // Snapshotting the source again checks that the copy left it as it was.
    EXPECT_EQ(test::TreeSnapshot::differences(before, test::TreeSnapshot::of(source)), std::vector<std::string>{});
    EXPECT_EQ(fs::read_symlink(destination / ".fcpcache"), ".");
    // Allows 64 blocks more than the source, far below what filling 64 MiB of holes would take.
    EXPECT_LE(copied.items.at("sparse").blocks, before.items.at("sparse").blocks + 64) << "holes were filled";

    ASSERT_FALSE(outcome.reports.empty());
    // Reports are running totals, so they never go down, and the last one cannot exceed the bytes
    // of all regular files.
    EXPECT_TRUE(std::is_sorted(outcome.reports.begin(), outcome.reports.end()));
    EXPECT_LE(outcome.reports.back(), regularBytes(expected));
}

// The lambda names each instantiation: OnItsOwnThread for 0 workers and WithWorkers for 2.
INSTANTIATE_TEST_SUITE_P(Workers, AsyncCopyOperationWorkersTest, ::testing::Values(0u, 2u),
                         [](const auto& info) { return info.param == 0 ? "OnItsOwnThread" : "WithWorkers"; });

// On a share the operation chooses many workers of its own; the copies, out
// of the share and within it, are as exact as on a local disk.
TEST_F(AsyncCopyOperationTest, CopiesFromAShareAndWithinItWithItsOwnWorkers)
{
    const fs::path served = folder / "served";
    const fs::path mountPoint = folder / "share";
    fs::create_directories(mountPoint);
    makeLibrary(served / "Wedding.fcpbundle");
    std::string whyNot;
    // Mounts the served folder with a 0.2 ms delay, and whyNot receives the reason when mounting
    // is not possible.
    auto share = test::SimulatedShare::mount(served, mountPoint, {.delayMilliseconds = 0.2}, whyNot);
    if (!share)
        TOLVANE_SKIP() << whyNot;
    const fs::path original = mountPoint / "Wedding.fcpbundle";
    // The expected tree is snapshotted through the mount, so it holds the items as the share
    // presents them.
    auto expected = test::TreeSnapshot::of(original);
    expected.items.erase("socket");

    // One copy lands on the local disk and the other back inside the share.
    for (const fs::path& to : {destination, mountPoint / "Wedding copy.fcpbundle"}) {
        // No setWorkers call, so the operation chooses its own worker count.
        AsyncCopyOperation operation(original, to);
        const Outcome outcome = runCopy(operation);
        EXPECT_EQ(outcome.state, State::Succeeded) << to;
        EXPECT_EQ(outcome.resultCode, 0) << to;
        EXPECT_EQ(test::TreeSnapshot::differences(expected, test::TreeSnapshot::of(to), false), std::vector<std::string>{})
            << to;
    }
}

TEST_F(AsyncCopyOperationTest, CountsTheBytesOfEveryFinishedFile)
{
    fs::create_directories(source / "Media");
    test::writeSeededFile(source / "Media" / "a.mov", 3 << 20, 1);
    test::writeSeededFile(source / "b", 777, 2);
    test::writeFile(source / "empty", "");

    AsyncCopyOperation operation(source, destination);
    const Outcome outcome = runCopy(operation);

    EXPECT_EQ(outcome.state, State::Succeeded);
    // 3 << 20 is 3145728 bytes, plus 777 gives 3146505, and the empty file adds nothing.
    EXPECT_EQ(operation.totalBytesCopied(), (3 << 20) + 777);
}

TEST_F(AsyncCopyOperationTest, FlagsAddRecursionForDirectoriesOnly)
{
    fs::create_directories(source);
    test::writeFile(folder / "file", "x");
    fs::create_symlink(source, folder / "link to folder");
    const struct {
        fs::path path;
        std::uint32_t flags;
    } cases[] = {
        {source, 0xE800F},
        {folder / "file", 0xE000F},
        {folder / "link to folder", 0xE000F},
        {folder / "nothing here", 0xE000F},
    };
    // The directory's value has the 0x8000 bit that the other three lack, so a link to a folder
    // and a missing path get the same flags as a file.
    for (const auto& c : cases)
        EXPECT_EQ(AsyncCopyOperation(c.path, destination).flags(), c.flags) << c.path;
}

TEST_F(AsyncCopyOperationTest, CopiesASingleFileAndALinkAsThemselves)
{
    test::writeSeededFile(folder / "file", 100000, 7);
    ::chmod((folder / "file").c_str(), 0640);
    test::setTimes(folder / "file", kBaseTime, kBaseTime + 5);
    fs::create_symlink("file", folder / "link");

    AsyncCopyOperation file(folder / "file", folder / "file copy");
    const Outcome fileOutcome = runCopy(file);
    const Outcome linkOutcome = copyTree(folder / "link", folder / "link copy");

    EXPECT_EQ(fileOutcome.state, State::Succeeded);
    // A lone file has no per-file events: only its data is reported.
    EXPECT_EQ(file.totalBytesCopied(), 0);
    EXPECT_EQ(fileOutcome.reports, std::vector<std::int64_t>{100000});
    EXPECT_EQ(test::TreeSnapshot::differences(test::TreeSnapshot::of(folder / "file"),
                                              test::TreeSnapshot::of(folder / "file copy")),
              std::vector<std::string>{});
    EXPECT_EQ(linkOutcome.state, State::Succeeded);
    // The link copy keeps its relative target and is not a copy of the file it points to.
    EXPECT_EQ(fs::read_symlink(folder / "link copy"), "file");
}

TEST_F(AsyncCopyOperationTest, FailsWithoutTouchingAnExistingDestination)
{
    fs::create_directories(source / "inner");
    test::writeFile(source / "inner" / "file", "new");
    // A folder with content, a plain file and a dangling link each count as an existing
    // destination.
    const fs::path existing[] = {folder / "existing folder", folder / "existing file", folder / "dangling link"};
    fs::create_directories(existing[0]);
    test::writeFile(existing[0] / "file", "old");
    test::writeFile(existing[1], "old");
    fs::create_symlink(folder / "link target", existing[2]);

    for (const auto& target : existing) {
        // The snapshot covers the whole folder, so any change anywhere, including a half-made
        // copy, is caught.
        const auto before = test::TreeSnapshot::of(folder.path());
        const Outcome outcome = copyTree(source, target);
        EXPECT_EQ(outcome.state, State::Failed) << target;
        EXPECT_EQ(outcome.resultCode, -EEXIST) << target;
        EXPECT_EQ(outcome.finishedCalls, 1);
        EXPECT_EQ(test::TreeSnapshot::differences(before, test::TreeSnapshot::of(folder.path())), std::vector<std::string>{});
    }
    // The dangling link was not followed to create its target.
    EXPECT_FALSE(fs::exists(folder / "link target"));
}

TEST_F(AsyncCopyOperationTest, FailsForAMissingSourceOrAPathThroughALinkLoop)
{
    // Two links pointing at each other, so resolving a path through loop-a fails with ELOOP.
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    const struct {
        fs::path from;
        std::int32_t resultCode;
    } cases[] = {
        {folder / "nothing here", -ENOENT},
        {folder / "loop-a" / "inside", -ELOOP},
    };
    for (const auto& c : cases) {
        const Outcome outcome = copyTree(c.from, destination);
        EXPECT_EQ(outcome.state, State::Failed) << c.from;
        EXPECT_EQ(outcome.resultCode, c.resultCode) << c.from;
        EXPECT_EQ(outcome.finishedCalls, 1);
        // symlink_status also sees a dangling link, so not even a link may be left at the
        // destination.
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    }
}

// Three files of one byte each, copied on the operation's thread: one
// progress callback per file, each checked against the clock.
TEST_F(AsyncCopyOperationTest, ReportsProgressAtMostOncePerTenthOfASecondAndAlwaysTheFirst)
{
    fs::create_directories(source);
    for (const char* name : {"a", "b", "c"})
        test::writeFile(source / name, "x");
    // The clock is read when a report is considered and again after each
    // report; these are its successive answers.
    const struct {
        // First case: b and c come 0.05 s and 0.09 s after the report at 100.0, both under a tenth
        // of a second, so only the first report is made.
        const char* name;
        // Steps of 0.125 and 0.0625 are exact in binary floating point, so their differences
        // compare exactly against a tenth of a second.
        std::vector<double> clock;
        // Second case: a is reported at 100.0 with 1 byte, then the clock reads 100.0; b comes
        // 0.125 s later and reports 2, then the clock reads 100.125; c at 100.25 reports 3.
        std::vector<std::int64_t> reports;
        // Last case: b at 100.0625 comes too soon and is dropped, then c at 100.125 reports 3, so
        // the bytes of a dropped report arrive with the next one.
        double lastReportedTime;
    } cases[] = {
        {"0.05 s apart", {100.0, 100.0, 100.05, 100.09}, {1}, 100.0},
        {"0.125 s apart", {100.0, 100.0, 100.125, 100.125, 100.25, 100.25}, {1, 2, 3}, 100.25},
        {"first at the clock's start", {0.0, 0.0, 0.05, 0.09}, {1}, 0.0},
        {"a late one after a dropped one", {100.0, 100.0, 100.0625, 100.125, 100.125}, {1, 3}, 100.125},
    };
    for (const auto& c : cases) {
        // An existing destination makes the copy fail with EEXIST, so each case starts with no
        // destination.
        fs::remove_all(destination);
        AsyncCopyOperation operation(source, destination);
        // All three files are copied in turn on one thread, so the clock readings fall in a known
        // sequence.
        operation.setWorkers(0);
        std::deque<double> clock(c.clock.begin(), c.clock.end());
        operation.setClock([&] {
            const double now = clock.front();
            // Once only one reading is left it is repeated, so extra reads never run out.
            if (clock.size() > 1)
                clock.pop_front();
            return now;
        });
        const Outcome outcome = runCopy(operation);
        EXPECT_EQ(outcome.state, State::Succeeded) << c.name;
        EXPECT_EQ(outcome.reports, c.reports) << c.name;
        // lastReportedTime is the reading taken after the last report made, which is 0.0 in the
        // case that starts at 0.0.
        EXPECT_EQ(operation.lastReportedTime(), c.lastReportedTime) << c.name;
    }
}

TEST_F(AsyncCopyOperationTest, CancelledBeforeStartDoesNothing)
{
    test::writeFile(folder / "file", "x");
    AsyncCopyOperation operation(folder / "file", destination);
    operation.cancel();

    const Outcome outcome = runCopy(operation);

    // The operation never leaves Ready and never calls back, yet isFinished is true.
    EXPECT_EQ(outcome.state, State::Ready);
    EXPECT_EQ(outcome.finishedCalls, 0);
    EXPECT_TRUE(outcome.reports.empty());
    EXPECT_TRUE(operation.isFinished());
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(AsyncCopyOperationTest, CancelledDuringTheCopyStopsAtTheNextStepAndStillFinishes)
{
    fs::create_directories(source / "inner");
    for (int i = 0; i < 20; ++i)
        test::writeFile(source / "inner" / std::to_string(i), "x");

    AsyncCopyOperation operation(source, destination);
    operation.setWorkers(0);
    // The first progress report cancels the copy from inside the callback, on the operation's own
    // thread because there are no workers.
    operation.setCopiedCallback([&](std::int64_t) { operation.cancel(); });
    int finishedCalls = 0;
    operation.setFinishedCallback([&](AsyncCopyOperation& finished) {
        ++finishedCalls;
        EXPECT_EQ(finished.state(), State::Failed);
    });
    operation.start();

    EXPECT_EQ(operation.state(), State::Failed);
    EXPECT_EQ(operation.resultCode(), -ECANCELED);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(operation.totalBytesCopied(), 0) << "a file was finished after the cancel";
    EXPECT_TRUE(fs::exists(destination)) << "what was copied stays for the caller to remove";
}

TEST_F(AsyncCopyOperationTest, CancelledFromAnotherThreadWhileWorkersCopy)
{
    fs::create_directories(source);
    for (int i = 0; i < 8; ++i)
        test::writeSeededFile(source / ("media" + std::to_string(i)), 4 << 20, unsigned(i));

    AsyncCopyOperation operation(source, destination);
    std::atomic<bool> reported{false};
    // Holds the operation's thread at its first report until the cancel is in.
    operation.setCopiedCallback([&](std::int64_t) {
        reported = true;
        // Without this wait the 32 MiB copy could finish before the cancel, and the state would be
        // Succeeded.
        while (!operation.isCancelled())
            std::this_thread::yield();
    });
    std::thread runner([&] { operation.start(); });
    while (!reported)
        std::this_thread::yield();
    operation.cancel();
    // Waits for the operation to finish before joining the thread that runs start.
    operation.waitUntilFinished();
    runner.join();

    EXPECT_EQ(operation.state(), State::Failed);
    EXPECT_EQ(operation.resultCode(), -ECANCELED);
}

TEST_F(AsyncCopyOperationTest, ClearedCallbacksAreNotCalledAnyMore)
{
    fs::create_directories(source);
    for (const char* name : {"a", "b", "c"})
        test::writeFile(source / name, "x");
    AsyncCopyOperation operation(source, destination);
    operation.setWorkers(0);
    int reports = 0;
    bool finished = false;
    operation.setFinishedCallback([&](AsyncCopyOperation&) { finished = true; });
    operation.setCopiedCallback([&](std::int64_t) {
        ++reports;
        // Callbacks can be cleared from inside a callback, and after this no report or finish call
        // reaches the test.
        operation.setCopiedCallback(nullptr);
        operation.setFinishedCallback(nullptr);
    });
    // Each reading is 1 s after the previous one, so without the clearing every file would be
    // reported.
    operation.setClock([t = 0.0]() mutable { return t += 1; });

    operation.start();

    EXPECT_EQ(operation.state(), State::Succeeded);
    EXPECT_EQ(reports, 1);
    // The finished callback was cleared during the copy, so it is not called even though the copy
    // succeeds.
    EXPECT_FALSE(finished);
}

TEST_F(AsyncCopyOperationTest, FailsWhenTheFileSystemIsFull)
{
    fs::create_directories(source);
    test::writeSeededFile(source / "media.mov", 4 << 20, 1);
    const fs::path small = folder / "small";
    fs::create_directories(small);
    fs::create_directories(folder / "few inodes");
    fs::create_directories(folder / "many files");
    for (int i = 0; i < 20; ++i)
        test::writeFile(folder / "many files" / std::to_string(i), "x");

    // Runs the check with a 1 MiB tmpfs mounted on small; the lambda returns 0 when every check
    // held, and an empty result means mounting was refused.
    const auto status = test::runOnSmallFileSystem(small, "size=1m", [&] {
        ScopedLogCapture log;
        // A 4 MiB file cannot fit into 1 MiB, so the data copy fails with ENOSPC and sets
        // copyError.
        const Outcome outcome = copyTree(source, small / "copy");
        return outcome.state == State::Failed && outcome.resultCode == -ENOSPC && outcome.copyError
                && outcome.finishedCalls == 1 && log.contains("Data Error")
            ? 0
            : 1;
    });
    if (!status)
        TOLVANE_SKIP() << "mounting a small tmpfs is not permitted here";
    EXPECT_EQ(*status, 0) << "no space for data";

    // There is 8 MiB of room but only 8 inodes, so 20 small files run out of inodes before they
    // run out of space.
    const auto inodes = test::runOnSmallFileSystem(small, "size=8m,nr_inodes=8", [&] {
        ScopedLogCapture log;
        const Outcome outcome = copyTree(folder / "many files", small / "copy");
        return outcome.state == State::Failed && outcome.resultCode == -ENOSPC && log.contains("File Error 28") ? 0 : 1;
    });
    // The first mount worked, so this one is expected to work too.
    ASSERT_TRUE(inodes);
    EXPECT_EQ(*inodes, 0) << "no inodes left";
}

TEST_F(AsyncCopyOperationTest, FailsOnAReadOnlyDestination)
{
    fs::create_directories(source);
    test::writeFile(source / "file", "x");
    const fs::path target = folder / "read-only";
    fs::create_directories(target);

    const auto status = test::runWithReadOnlyFolder(target, [&] {
        const Outcome outcome = copyTree(source, target / "copy");
        return outcome.state == State::Failed && outcome.resultCode == -EROFS ? 0 : 1;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a read-only folder here";
    EXPECT_EQ(*status, 0);
    // The failed copy leaves nothing behind in the read-only folder.
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(AsyncCopyOperationTest, FailsOnUnreadableItemsAndCopiesTheRest)
{
    ::chmod(folder.path().c_str(), 0755);
    fs::create_directories(source / "closed");
    test::writeFile(source / "readable", "everyone");
    test::writeFile(source / "secret", "nobody");
    test::writeFile(source / "closed" / "inside", "nobody");
    const fs::path target = folder / "out";
    fs::create_directories(target);
    // As root, ownership shuts the items off: the user owns the target but not the 0600 file or
    // the 0700 folder; otherwise modes of 0 shut out the test's own user.
    if (isRoot()) {
        ASSERT_EQ(::chown(target.c_str(), test::unprivilegedUser(), test::unprivilegedGroup()), 0);
        ::chmod((source / "secret").c_str(), 0600);
        ::chmod((source / "closed").c_str(), 0700);
    } else {
        ::chmod((source / "secret").c_str(), 0);
        ::chmod((source / "closed").c_str(), 0);
    }
    const auto before = test::TreeSnapshot::of(source);

    const auto status = test::runAsUnprivilegedUser([&] {
        ScopedLogCapture log;
        const Outcome outcome = copyTree(source, target / "copy");
        // Each failed check sets its own bit, so a status of 6, for example, means a wrong result
        // code and no file error in the log.
        return (outcome.state == State::Failed ? 0 : 1) | (outcome.resultCode == -EACCES ? 0 : 2)
            | (log.contains("File Error 13") ? 0 : 4) | (log.contains("Recurse error") ? 0 : 8)
            | (fs::exists(target / "copy" / "readable") ? 0 : 16);
    });
    if (!status)
        TOLVANE_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(*status, 0);
    // The source still matches the snapshot taken before the copy.
    EXPECT_EQ(test::TreeSnapshot::differences(before, test::TreeSnapshot::of(source), false), std::vector<std::string>{});
}

TEST_F(AsyncCopyOperationTest, CopiesAcrossFileSystemsThroughTheBuffer)
{
    if (!fs::is_directory("/dev/shm"))
        TOLVANE_SKIP() << "no tmpfs at /dev/shm to copy to";
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder.
    char pattern[] = "/dev/shm/tolvane-copy-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path other = pattern;
    fs::create_directories(source / "Media");
    test::writeSeededFile(source / "Media" / "clip.mov", 12 << 20, 4);
    test::writeSeededFile(source / "small", 5000, 5);

    // The destination lies under /dev/shm, outside the test's temporary folder.
    const Outcome outcome = copyTree(source, other / "copy");

    EXPECT_EQ(outcome.state, State::Succeeded);
    EXPECT_EQ(test::TreeSnapshot::differences(test::TreeSnapshot::of(source), test::TreeSnapshot::of(other / "copy")),
              std::vector<std::string>{});
    // Removed by hand because it lies outside the temporary folder.
    fs::remove_all(other);
}

} // namespace
