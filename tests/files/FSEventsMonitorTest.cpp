/*
 * Checks that the inotify-backed FSEventsMonitor turns changes inside watched folders into Events
 * with full paths, flags and rising ids. It also checks that a folder it cannot watch ends the
 * subscription with one UnableToOpenStream error and no events. Each fixture test installs a
 * ManualMainQueue as the main queue and pumps it to wait for deliveries. Recorder's handlers
 * append each event and error to vectors that the assertions read afterwards. The limit test
 * re-runs this binary in a user namespace with lowered inotify limits and checks only its exit
 * status.
 */
#include "files/FSEventsMonitor.h"

#include "base/ManualMainQueue.h"
#include "support/Inotify.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

using Event = FSEventsMonitor::Event;
using MonitorError = FSEventsMonitor::MonitorError;

void writeFile(const fs::path& path, const std::string& text = "x")
{
    // The temporary stream creates or truncates the file and closes it at the end of the
    // statement; for a new file the first test sees this as IN_CREATE followed by IN_CLOSE_WRITE.
    std::ofstream(path) << text;
}

// Writes the whole file under a temporary name, then renames it over the target.
void writeAtomically(const fs::path& path, const std::string& text = "x")
{
    // The temporary name sits in the same folder as the target, so the rename arrives as an
    // IN_MOVED_FROM/IN_MOVED_TO pair on one watched folder.
    auto temporary = path.string() + ".tmp";
    writeFile(temporary, text);
    fs::rename(temporary, path);
}

// Both handlers capture this, so a Recorder has to outlive every delivery the monitor can still
// make to it.
struct Recorder {
    std::vector<Event> events;
    std::vector<MonitorError> errors;

    Handlers<Event, MonitorError> handlers()
    {
        return {.next = [this](const Event& e) { events.push_back(e); },
                .failed = [this](const MonitorError& e) { errors.push_back(e); }};
    }

    // Leaves out eventId so comparisons depend only on paths and flags; the ids are checked
    // separately, for order only.
    std::vector<std::pair<std::string, std::uint32_t>> pathsAndFlags() const
    {
        std::vector<std::pair<std::string, std::uint32_t>> result;
        for (const auto& e : events)
            result.emplace_back(e.eventPath, e.eventFlags);
        return result;
    }
};

class FSEventsMonitorTest : public ::testing::Test {
protected:
    // Installing the queue before any subscription makes the monitor post its deliveries to a
    // queue that only the test advances.
    void SetUp() override { MainQueue::install(queue); }
    void TearDown() override { MainQueue::install(nullptr); }

    bool waitForEvents(const Recorder& recorder, std::size_t count)
    {
        // Returns false if the count is not reached within the limit passed to runUntil, so a
        // missing event fails the assertion instead of hanging the test.
        return queue->runUntil([&] { return recorder.events.size() >= count; }, 5);
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    test::TemporaryDirectory folder;
};

} // namespace

TEST(FSEventsMonitorEvent, TextFormIsIdentifierFlagsAndPath)
{
    // The text form joins id, flags and path with " - ", in that order.
    EXPECT_EQ((Event{42, "/p/a.plist", 256}).description(), "42 - 256 - /p/a.plist");
}

TEST_F(FSEventsMonitorTest, ReportsEachFileChangeAfterSubscriptionInOrderWithFullPaths)
{
    // Written before subscribing with kEventIdSinceNow, so "before" must not show up in the
    // expected list.
    writeFile(folder / "before");
    Recorder recorder;
    // The trailing "/" on the watched path still yields paths with a single separator, as the
    // expected base + "/new" entries require.
    auto subscription = FSEventsMonitor::eventSignal({folder.path().string() + "/"}, FSEventsMonitor::kEventIdSinceNow)
                            .observe(recorder.handlers());

    writeFile(folder / "new");
    writeAtomically(folder / "target.plist");
    fs::remove(folder / "new");
    fs::create_directory(folder / "sub");
    // A file inside the new subfolder gets no event: the list below ends with the IN_CREATE of
    // "sub", so new subfolders are not watched.
    writeFile(folder / "sub" / "deeper");

    ASSERT_TRUE(waitForEvents(recorder, 8));
    // Draining the queue after the count is reached lets any surplus event arrive, so the exact
    // comparison below also catches extra deliveries.
    queue->runUntilIdle();
    const auto base = folder.path().string();
    EXPECT_EQ(recorder.pathsAndFlags(), (std::vector<std::pair<std::string, std::uint32_t>>{
                                            {base + "/new", IN_CREATE},
                                            {base + "/new", IN_CLOSE_WRITE},
                                            {base + "/target.plist.tmp", IN_CREATE},
                                            {base + "/target.plist.tmp", IN_CLOSE_WRITE},
                                            {base + "/target.plist.tmp", IN_MOVED_FROM},
                                            {base + "/target.plist", IN_MOVED_TO},
                                            {base + "/new", IN_DELETE},
                                            {base + "/sub", IN_CREATE | IN_ISDIR},
                                        }));
    // Ids must strictly increase across the whole run, not only within one batch.
    for (std::size_t i = 1; i < recorder.events.size(); ++i)
        EXPECT_LT(recorder.events[i - 1].eventId, recorder.events[i].eventId);
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(FSEventsMonitorTest, DisposalStopsDeliveryEvenWithinABatchAndClosesTheDescriptor)
{
    // Counting instances before and after shows that the subscription opens exactly one inotify
    // descriptor and that disposal closes it.
    const int instancesBefore = test::openInotifyInstances();
    Recorder recorder;
    Disposable subscription;
    auto handlers = recorder.handlers();
    // Disposing from inside the first delivery checks that events already read in the same batch,
    // such as those for "a" and "b", are dropped.
    handlers.next = [&](const Event& e) {
        recorder.events.push_back(e);
        subscription.dispose();
    };
    subscription = FSEventsMonitor::eventSignal({folder.path()}, FSEventsMonitor::kEventIdSinceNow).observe(handlers);
    EXPECT_EQ(test::openInotifyInstances(), instancesBefore + 1);

    writeFile(folder / "a");
    writeFile(folder / "b");
    ASSERT_TRUE(waitForEvents(recorder, 1));
    writeFile(folder / "c");
    // The predicate never holds, so this just pumps the queue for the whole limit, giving a late
    // event for "c" every chance to arrive.
    queue->runUntil([] { return false; }, 0.2);

    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(test::openInotifyInstances(), instancesBefore);
}

TEST_F(FSEventsMonitorTest, FailsWithoutValuesWhenAFolderCannotBeWatched)
{
    writeFile(folder / "plain-file");
    const int instancesBefore = test::openInotifyInstances();
    // Cases: a missing folder, a good folder followed by a missing one, a plain file and an empty
    // list; each must fail as a whole.
    const std::vector<std::vector<std::string>> cases = {
        {(folder / "missing").string()},
        {folder.path().string(), (folder / "missing").string()},
        {(folder / "plain-file").string()},
        {},
    };
    for (const auto& paths : cases) {
        Recorder recorder;
        FSEventsMonitor::eventSignal(paths, FSEventsMonitor::kEventIdSinceNow).observe(recorder.handlers());
        // In the second case the good folder is watchable, so an event for this file would mean
        // its watch survived the failure.
        writeFile(folder / "change");
        queue->runUntil([] { return false; }, 0.05);
        EXPECT_EQ(recorder.errors, std::vector<MonitorError>{MonitorError::UnableToOpenStream});
        EXPECT_TRUE(recorder.events.empty());
    }
    // Failed subscriptions must leave no inotify instance open.
    EXPECT_EQ(test::openInotifyInstances(), instancesBefore);
}

TEST_F(FSEventsMonitorTest, ReportsTheWatchedFolderItselfGoingAway)
{
    fs::create_directory(folder / "watched");
    const auto watched = (folder / "watched").string();
    Recorder recorder;
    auto subscription = FSEventsMonitor::eventSignal({watched}, FSEventsMonitor::kEventIdSinceNow)
                            .observe(recorder.handlers());
    fs::remove(watched);
    ASSERT_TRUE(waitForEvents(recorder, 1));
    queue->runUntilIdle();
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].eventPath, watched);
    // Tested with & because the deletion event can carry flag bits besides IN_DELETE_SELF.
    EXPECT_TRUE(recorder.events[0].eventFlags & IN_DELETE_SELF);
}

TEST_F(FSEventsMonitorTest, AnOverflowedQueueIsReportedOnceForEachWatchedFolder)
{
    fs::create_directory(folder / "one");
    fs::create_directory(folder / "two");
    const auto one = (folder / "one").string(), two = (folder / "two").string();
    Recorder recorder;
    auto subscription = FSEventsMonitor::eventSignal({one, two}, FSEventsMonitor::kEventIdSinceNow)
                            .observe(recorder.handlers());

    // Only the first folder is flooded; the assertion below still requires a dropped-events report
    // for the second.
    ASSERT_TRUE(test::overflowInotifyQueue(one));
    // The wait ends once the last event names the second folder, which is where the two overflow
    // reports end, with a limit of 10.
    ASSERT_TRUE(queue->runUntil(
        [&] { return recorder.events.size() >= 2 && recorder.events.back().eventPath == two; }, 10));

    const auto size = recorder.events.size();
    // The id is copied from the recorded event because only the path and kEventFlagEventsDropped
    // are predictable; the report for "one" comes right before the one for "two".
    EXPECT_EQ(recorder.events[size - 2], (Event{recorder.events[size - 2].eventId, one, FSEventsMonitor::kEventFlagEventsDropped}));
    EXPECT_EQ(recorder.events[size - 1], (Event{recorder.events[size - 1].eventId, two, FSEventsMonitor::kEventFlagEventsDropped}));
}

// Run in a user namespace whose inotify limits the parent lowered; see below.
static int runUnderInotifyLimits()
{
    // Runs in a separate process outside the fixture, so it installs its own queue and temporary
    // folder.
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    test::TemporaryDirectory folder;
    fs::create_directory(folder / "one");
    fs::create_directory(folder / "two");
    int failures = 0;
    // Nothing pumps the queue here, so the error has to be reported during observe itself.
    auto expectFailure = [&](std::vector<std::string> paths) {
        Recorder recorder;
        FSEventsMonitor::eventSignal(paths, FSEventsMonitor::kEventIdSinceNow).observe(recorder.handlers());
        if (recorder.errors != std::vector<MonitorError>{MonitorError::UnableToOpenStream} || !recorder.events.empty())
            ++failures;
    };
    // One watch allowed: the second folder is refused.
    expectFailure({(folder / "one").string(), (folder / "two").string()});
    // One instance allowed, and it is taken.
    int taken = inotify_init1(IN_CLOEXEC);
    // Exit code 2 marks a setup failure, apart from 1 for wrong answers; the parent treats any
    // non-zero code as a failure.
    if (taken < 0)
        return 2;
    expectFailure({(folder / "one").string()});
    ::close(taken);
    MainQueue::install(nullptr);
    // Zero only when both attempts failed with UnableToOpenStream and delivered no event.
    return failures == 0 ? 0 : 1;
}

TEST_F(FSEventsMonitorTest, FailsWhenTheInotifyInstanceOrWatchLimitIsReached)
{
    // In the re-run child the helper's result becomes the process exit code directly, bypassing
    // gtest's own reporting.
    if (std::getenv("TOLVANE_UNDER_INOTIFY_LIMITS")) {
        std::exit(runUnderInotifyLimits());
    }
    // Probes whether an unprivileged user namespace can be created at all; without one the limits
    // cannot be lowered.
    if (std::system("unshare -Ur true >/dev/null 2>&1") != 0)
        TOLVANE_SKIP() << "user namespaces are not permitted here, so inotify limits cannot be lowered for one test";
    const auto self = fs::read_symlink("/proc/self/exe").string();
    // Inside the namespace the shell writes 1 to the per-namespace instance and watch limits, then
    // execs this binary filtered to this test with the marker variable set; only the exit status
    // reaches the parent.
    const auto command = "TOLVANE_UNDER_INOTIFY_LIMITS=1 unshare -Ur sh -c '"
                         "echo 1 >/proc/sys/user/max_inotify_instances && "
                         "echo 1 >/proc/sys/user/max_inotify_watches && exec \"" + self + "\" "
                         "--gtest_filter=FSEventsMonitorTest.FailsWhenTheInotifyInstanceOrWatchLimitIsReached'"
                         " >/dev/null 2>&1";
    // Zero only if the exec'd child returned 0 from runUnderInotifyLimits.
    EXPECT_EQ(std::system(command.c_str()), 0);
}
