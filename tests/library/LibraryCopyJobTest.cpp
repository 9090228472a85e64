/*
 * Tests how a library copy is named, made, finished, failed and cancelled, and what each outcome
 * leaves on disk. The fixture swaps in a manual main queue plus shared defaults, workspace and
 * alerts that record what the job asks of them, so tests can choose a destination and read back
 * launches, icons and warnings. `Heard` collects what one subscription hears; its handlers run on
 * the copying thread, so every field is written under its mutex. `copy` subscribes, then drives
 * the queue until only the deleter's watches are left as work, and disposes the subscription only
 * after the job has ended.
 */
#include "library/LibraryCopyJob.h"

#include "base/ManualMainQueue.h"
#include "base/WorkInProgress.h"
#include "files/LibraryDeletor.h"
#include "files/UnfinishedCopy.h"
#include "library/LibraryDocument.h"
#include "probe/FinalCut.h"
#include "probe/LibraryBundle.h"
#include "platform/Alerts.h"
#include "platform/PlistDefaults.h"
#include "platform/PropertyListReader.h"
#include "platform/XdgDirectories.h"
#include "settings/PreferenceKeys.h"
#include "support/ActingAsNobody.h"
#include "support/LibraryFixture.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingWorkspace.h"
#include "support/ScopedXdgSession.h"
#include "support/LibraryOnShare.h"
#include "support/Skip.h"
#include "support/TreeSnapshot.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/stat.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::LibraryFixture;
using FileCopyErrors = LibraryCopyJob::FileCopyErrors;
using Failure = LibraryCopyJob::Failure;
using Progress = LibraryCopyJob::Progress;

// What one subscription heard, in order; filled on the copying thread.
struct Heard {
    // Guards every field below, because the handlers fill them on the copying thread while the
    // test thread polls `ended` and `reports`.
    std::mutex mutex;
    std::vector<Progress> progress;
    // Set only by the failed handler; being set counts as an end just as `completed` does.
    std::optional<FileCopyErrors> error;
    std::string reason;
    // The path the failure reports as left behind: a partial copy under the unfinished prefix, or
    // empty when the copy was removed.
    std::optional<fs::path> left;
    bool completed = false;

    // True once the completed or the failed handler has run; a subscription disposed mid-copy
    // leaves it false, which the cancellation tests rely on.
    bool ended()
    {
        std::lock_guard lock(mutex);
        return completed || error;
    }

    // The callbacks capture `this`, so the `Heard` must outlive the subscription that calls them.
    Handlers<Progress, Failure> handlers()
    {
        return {
            .next = [this](const Progress& value) {
                std::lock_guard lock(mutex);
                progress.push_back(value);
            },
            .failed = [this](const Failure& value) {
                std::lock_guard lock(mutex);
                error = value.error;
                reason = value.reason;
                left = value.left;
            },
            .completed = [this] {
                std::lock_guard lock(mutex);
                completed = true;
            },
        };
    }

    // Keeps only values flagged `isReport`, so tests can check fractions and byte counts without
    // the other progress values.
    std::vector<Progress> reports()
    {
        std::lock_guard lock(mutex);
        std::vector<Progress> result;
        for (const auto& value : progress)
            if (value.isReport)
                result.push_back(value);
        return result;
    }
};

class LibraryCopyJobTest : public testing::Test {
protected:
    // Defaults are installed before `registerDefaults`, so the registered values land in this
    // test's own plist.
    void SetUp() override
    {
        MainQueue::install(queue);
        Defaults::setShared(defaults);
        Preferences::registerDefaults();
        Workspace::setShared(workspace);
        Alerts::setShared(alerts);
    }

    void TearDown() override
    {
        Alerts::setShared(nullptr);
        Workspace::setShared(nullptr);
        Defaults::setShared(nullptr);
    }

    // Only the file URL is set; tests that check fractions set `size()` themselves.
    std::shared_ptr<LibraryDocument> documentFor(const fs::path& library)
    {
        auto document = std::make_shared<LibraryDocument>();
        document->setFileURL(library);
        return document;
    }

    // The library lives in `Projects`, which is also the folder an "original" destination copies
    // into.
    LibraryFixture library(const std::string& name = "Wedding.fcpbundle")
    {
        return LibraryFixture::typical(session.root() / "Projects" / name);
    }

    // The custom folder is written only when given, so a folder stored earlier in the same test
    // stays.
    void chooseDestination(const std::string& kind, std::optional<std::string> folder = std::nullopt)
    {
        defaults->setObject(kind, PreferenceKeys::destination);
        if (folder)
            defaults->setObject(*folder, PreferenceKeys::customFolder);
    }

    // Copies and waits until the job has ended and nothing runs any more.
    void copy(const std::shared_ptr<LibraryDocument>& document, Heard& heard, bool deleteAfterUse = true)
    {
        // Disposed only after the job has ended; disposing earlier cancels the copy, as the
        // cancellation tests do.
        auto subscription = LibraryCopyJob::copyWithProgress(document, deleteAfterUse).observe(heard.handlers());
        waitUntilIdle();
        ASSERT_TRUE(heard.ended());
        subscription.dispose();
    }

    // Copies as the user nobody, who owns the projects folder but for `keep`;
    // false when the rights cannot be given up here.
    [[nodiscard]] bool copyAsNobody(const std::shared_ptr<LibraryDocument>& document, Heard& heard,
                                    bool deleteAfterUse, const std::vector<fs::path>& keep = {},
                                    const std::function<void()>& prepare = {})
    {
        // The session root is opened for reading and traversal so the unprivileged user can reach
        // `Projects` beneath it.
        fs::permissions(session.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                             | fs::perms::others_read | fs::perms::others_exec);
        // Everything in `Projects` but the paths in `keep` goes to the unprivileged user; a kept
        // path stays with this user, out of its reach.
        test::handToUnprivileged(session.root() / "Projects", keep);
        // Runs before the rights are given up, so `prepare` can still change files this user owns.
        if (prepare)
            prepare();
        // When the switch fails, false goes back and the caller skips the test instead of copying
        // with full rights.
        test::ActingAsNobody nobody;
        if (!nobody.ok())
            return false;
        copy(document, heard, deleteAfterUse);
        return true;
    }

    // Until no copy is being made or removed: no work is left but the
    // deleter's watches of the copies handed over.
    void waitUntilIdle()
    {
        // Gives up and fails after 60, even if a copy still runs.
        ASSERT_TRUE(queue->runUntil([] { return noCopyRuns(); }, 60));
    }

    static bool noCopyRuns()
    {
        // Equal counts mean every piece of work still counted is a deleter watch; one finished
        // copy for deletion gives one work item and one observer, so the job counts as idle.
        return WorkInProgress::shared().count() == LibraryDeletor::shared().observerCount();
    }

    fs::path suffixed(const std::string& name, const std::string& tail = "") const
    {
        // The number for a taken name follows the suffix: `suffixed("Wedding", "-1")` gives
        // "Wedding <suffix>-1.fcpbundle".
        return name + " " + LibraryCopyJob::copyFileNameSuffix() + tail + ".fcpbundle";
    }

    // The unfinished copies and their owner files in `folder`.
    static std::vector<fs::path> unfinishedIn(const fs::path& folder)
    {
        // Only top-level entries are listed; owner files carry the same prefix, so they count too.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(UnfinishedCopy::kPrefix))
                found.push_back(entry.path());
        return found;
    }

    test::ScopedXdgSession session;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // Built after `session` because members start in declaration order and this path needs
    // `session.root()`.
    std::shared_ptr<PlistDefaults> defaults = std::make_shared<PlistDefaults>(session.root() / "defaults.plist");
    std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>();
    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
};

TEST_F(LibraryCopyJobTest, NamesTheCopyAfterTheLibraryInTheChosenPlace)
{
    const auto projects = session.root() / "Projects";
    const auto custom = session.root() / "Copies/For Today";
    const auto movies = XdgDirectories::videos() / LibraryCopyJob::copyFolderName();
    struct Case {
        const char* destination;  // nothing stored when null
        std::optional<std::string> folder;
        std::vector<std::string> taken;  // names already there
        fs::path expected;
    };
    // A missing or unknown destination falls back to the videos folder; "original" puts the copy
    // beside the library; "custom" uses the stored folder; taken names push the copy on to -1,
    // then -2.
    const Case cases[] = {
        {nullptr, std::nullopt, {}, movies / suffixed("Wedding")},
        {"videos", std::nullopt, {}, movies / suffixed("Wedding")},
        {"something else", std::nullopt, {}, movies / suffixed("Wedding")},
        {"original", std::nullopt, {}, projects / suffixed("Wedding")},
        {"custom", custom.string(), {}, custom / suffixed("Wedding")},
        {"original", std::nullopt, {suffixed("Wedding"), suffixed("Wedding", "-1")}, projects / suffixed("Wedding", "-2")},
        {"custom", custom.string(), {suffixed("Wedding")}, custom / suffixed("Wedding", "-1")},
    };
    auto source = library();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination ? c.destination : "(none)");
        // Both receiving folders are removed first, so the check that the folder gets created
        // means something in every case.
        fs::remove_all(custom.parent_path());
        fs::remove_all(movies);
        // A fresh plist for each case keeps an earlier case's keys from leaking in; the index
        // comes from pointer arithmetic, so the fourth case writes "case-3.plist".
        auto local = std::make_shared<PlistDefaults>(session.root() / (std::string("case-") + std::to_string(&c - cases) + ".plist"));
        Defaults::setShared(local);
        // Registered again after the swap, so keys this case leaves unset have defaults in the new
        // store.
        Preferences::registerDefaults();
        if (c.destination)
            local->setObject(c.destination, PreferenceKeys::destination);
        if (c.folder)
            local->setObject(*c.folder, PreferenceKeys::customFolder);
        // Made in the expected folder: the sixth case makes the plain name and "-1", so "-2" is
        // the only free one.
        for (const auto& name : c.taken)
            fs::create_directories(c.expected.parent_path() / name);

        auto path = LibraryCopyJob::copyPathFor(source.path(), LibraryCopyJob::Destination::fromPreferences());
        ASSERT_TRUE(path.ok());
        EXPECT_EQ(path.value(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected.parent_path())) << "the receiving folder is created";
        // `Projects` is not wiped between cases, so the names taken there are removed here.
        for (const auto& name : c.taken)
            fs::remove_all(c.expected.parent_path() / name);
    }
}

TEST_F(LibraryCopyJobTest, ACustomDestinationWithoutAFolderFailsAndCopiesNothing)
{
    auto source = library();
    // Both a missing folder and a relative one count as having no folder.
    for (const std::optional<std::string>& folder : {std::optional<std::string>(), std::optional<std::string>("relative/copies")}) {
        auto local = std::make_shared<PlistDefaults>(session.root() / (folder ? "relative.plist" : "none.plist"));
        Defaults::setShared(local);
        local->setObject("custom", PreferenceKeys::destination);
        if (folder)
            local->setObject(*folder, PreferenceKeys::customFolder);
        Heard heard;
        copy(documentFor(source.path()), heard);
        EXPECT_EQ(heard.error, FileCopyErrors::UnableToCreateDestinationFolder);
        // Not even a first progress value is sent; the job fails before naming a destination.
        EXPECT_TRUE(heard.progress.empty());
    }
    // The relative folder would resolve against the working directory; nothing may appear there.
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_TRUE(workspace->launches.empty());
}

TEST_F(LibraryCopyJobTest, AFinishedCopyIsDetachedMarkedGivenItsIconOpenedAndWatched)
{
    auto source = library();
    // Cache names are set so the test can see them dropped from the copy's settings.
    source.setSettings("Wedding Cache", "/Volumes/Cache/Wedding");
    source.addFile("Original Media/A001.mov", 3 * 1024 * 1024);
    chooseDestination("original");
    auto document = documentFor(source.path());
    // With the size set, each report's fraction is its bytes over the total, e.g. half the total
    // copied gives 0.5.
    document->size() = source.totalBytes();
    // Counted before, so exactly one new watch can be seen after a copy meant for deletion.
    const auto watchesBefore = LibraryDeletor::shared().observerCount();
    const auto sourceBefore = test::TreeSnapshot::of(source.path());

    Heard heard;
    copy(document, heard);
    const auto copyPath = session.root() / "Projects" / suffixed("Wedding");
    ASSERT_TRUE(heard.completed);
    ASSERT_FALSE(heard.progress.empty());
    EXPECT_EQ(heard.progress.front().destination, copyPath);
    const auto reports = heard.reports();
    ASSERT_FALSE(reports.empty());
    for (const auto& report : reports)
        EXPECT_DOUBLE_EQ(report.fraction, static_cast<double>(report.bytesCopied) / source.totalBytes());

    // The copy is whole, with its link to itself, and made a temporary library of its own.
    EXPECT_EQ(LibraryFixture::empty(copyPath).fileCount(), source.fileCount() + 1);
    // The `.fcpcache` link is copied as a link with the same target, not followed; the one extra
    // file in the copy is the marker.
    EXPECT_EQ(fs::read_symlink(copyPath / ".fcpcache"), fs::read_symlink(source / ".fcpcache"));
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copyPath));
    // The marker is an empty file; only its presence counts.
    EXPECT_EQ(fs::file_size(copyPath / ".tlvn"), 0u);
    auto settings = PropertyListReader::readFile(copyPath / "Settings.plist");
    ASSERT_TRUE(settings.ok());
    // The cache keys are removed from the copy's settings, while `libraryID` stays.
    EXPECT_EQ(settings.value().find("cacheFolderName"), nullptr);
    EXPECT_EQ(settings.value().find("cacheLocation"), nullptr);
    EXPECT_NE(settings.value().find("libraryID"), nullptr);
    EXPECT_EQ(workspace->folderIcons, (std::vector{std::pair{copyPath, std::string("Lib-ephemeral-icon512")}}));
    EXPECT_EQ(workspace->launches,
              (std::vector{test::RecordingWorkspace::Launch{copyPath, std::string(FinalCut::fcpBundleIdentifier)}}));
    // `deleteAfterUse` is on by default in `copy`, so the finished copy is handed to the deleter
    // to watch.
    EXPECT_EQ(LibraryDeletor::shared().observerCount(), watchesBefore + 1);

    EXPECT_EQ(test::TreeSnapshot::differences(sourceBefore, test::TreeSnapshot::of(source.path()), false),
              std::vector<std::string>()) << "the original is untouched";

    // The document closes only when queued work runs after the copy has ended.
    queue->runUntilIdle();
    EXPECT_TRUE(document->isClosed());
}

// The size is never set, so each report divides its bytes by zero.
TEST_F(LibraryCopyJobTest, ACopyNotForDeletionIsNotWatchedAndItsFractionIsInfiniteWhileTheSizeIsZero)
{
    auto source = library();
    chooseDestination("original");
    const auto watchesBefore = LibraryDeletor::shared().observerCount();
    Heard heard;
    copy(documentFor(source.path()), heard, false);
    ASSERT_TRUE(heard.completed);
    EXPECT_EQ(LibraryDeletor::shared().observerCount(), watchesBefore);
    for (const auto& report : heard.reports()) {
        // Reports at zero bytes are skipped: 0/0 gives NaN, not infinity.
        if (report.bytesCopied > 0) {
            EXPECT_TRUE(std::isinf(report.fraction));
        }
    }
}

TEST_F(LibraryCopyJobTest, NothingIsCopiedWhenTheDocumentOrTheLibraryIsGone)
{
    auto source = library();
    auto document = documentFor(source.path());
    // The document goes before anyone observes; observing then completes at once, with no turn of
    // the queue.
    auto signal = LibraryCopyJob::makeCopy(document, true);
    document.reset();
    bool completed = false;
    signal.observe({.completed = [&] { completed = true; }});
    EXPECT_TRUE(completed);

    auto missing = documentFor(session.root() / "Projects/Gone.fcpbundle");
    completed = false;
    // A library that is not there ends with one warning and no copy; its default destination, the
    // videos folder, is not even created.
    LibraryCopyJob::makeCopy(missing, true).observe({.completed = [&] { completed = true; }});
    queue->runUntilIdle();
    EXPECT_TRUE(completed);
    EXPECT_EQ(alerts->warnings().size(), 1u);
    EXPECT_FALSE(fs::exists(XdgDirectories::videos() / LibraryCopyJob::copyFolderName()));
}

TEST_F(LibraryCopyJobTest, CancellingWhileCopyingRemovesThePartialCopyOnceTheCopyHasStopped)
{
    auto source = library();
    // Forty files of 256 KiB, about 10 MiB, keep the copy running long enough to be cancelled
    // between reports.
    for (int i = 0; i < 40; ++i)
        source.addFile("Render Files/" + std::to_string(i) + ".mov", 256 * 1024);
    chooseDestination("original");
    const auto copyPath = session.root() / "Projects" / suffixed("Wedding");

    Heard heard;
    // A report waits until the subscription is in hand.
    std::promise<Disposable> started;
    auto handlers = heard.handlers();
    // The shared future makes the first report wait on the copying thread until `set_value` hands
    // over the subscription, so disposing there cancels mid-copy.
    handlers.next = [&, next = handlers.next, subscription = started.get_future().share()](const Progress& progress) {
        next(progress);
        // On the copying thread, in the middle of the copy.
        if (progress.isReport)
            subscription.get().dispose();
    };
    auto document = documentFor(source.path());
    // `observe` returns before `set_value`; a report sent in between waits inside `get()`.
    started.set_value(LibraryCopyJob::copyWithProgress(document, true).observe(handlers));
    queue->runUntilIdle();
    waitUntilIdle();

    EXPECT_FALSE(heard.ended()) << "a cancelled copy reports nothing more";
    // Exactly one report, because disposing inside the first stops all that follow.
    EXPECT_EQ(heard.reports().size(), 1u);
    // `symlink_status` makes even a dangling link at the copy's name count as left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copyPath)));
    EXPECT_TRUE(unfinishedIn(copyPath.parent_path()).empty());
    EXPECT_TRUE(workspace->launches.empty());
}

// Cancelling does not wait for copying threads stuck in a read of a share
// that stopped answering: the copy is removed at once, and when the share
// answers again those threads carry on without putting anything back.
TEST_F(LibraryCopyJobTest, CancellingACopyFromAShareThatStoppedAnsweringRemovesItAtOnce)
{
    std::string whyNot;
    // Skipped where no share can be mounted, with the reason given by `mount`.
    auto onShare = test::LibraryOnShare::mount(session.root(), "Wedding.fcpbundle", 200, {.delayMilliseconds = 2}, whyNot);
    if (!onShare)
        TOLVANE_SKIP() << whyNot;
    auto& share = onShare->share;
    // A folder of its own, so the emptiness checks see only this copy's leftovers.
    chooseDestination("custom", (session.root() / "Copies").string());
    const auto copyPath = session.root() / "Copies" / suffixed("Wedding");

    Heard heard;
    auto subscription = LibraryCopyJob::copyWithProgress(documentFor(onShare->path()), false)
                            .observe(heard.handlers());
    // A first report shows the copy is under way before the share stops answering.
    ASSERT_TRUE(queue->runUntil([&] { return !heard.reports().empty(); }, 60));
    share->hang();
    // A read now hangs on the share, so a copying thread is stuck in it.
    ASSERT_TRUE(queue->runUntil([&] { return share->aCallIsHeld(); }, 10)) << "the copy never reached the share";
    subscription.dispose();
    // `deleteAfterUse` is off, so no watch is counted and idle means no work at all, reached
    // within 10 even though a thread is still stuck.
    EXPECT_TRUE(queue->runUntil([] { return noCopyRuns(); }, 10)) << "the cancellation waited for the share";
    EXPECT_TRUE(fs::is_empty(copyPath.parent_path()));

    share->answer();
    // For two seconds after the share answers, the queue runs in short steps, stopping early if
    // anything reappears.
    const auto lookUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < lookUntil && fs::is_empty(copyPath.parent_path()))
        queue->runUntil([] { return false; }, 0.05);
    EXPECT_TRUE(fs::is_empty(copyPath.parent_path())) << "a thread that carried on put something back";
    EXPECT_FALSE(heard.ended()) << "a cancelled copy reports nothing more";
    EXPECT_TRUE(workspace->launches.empty());
}

TEST_F(LibraryCopyJobTest, DisposingAtOnceOrAfterTheEndLeavesWhatShouldStay)
{
    auto source = library();
    chooseDestination("original");
    const auto copyPath = session.root() / "Projects" / suffixed("Wedding");

    // The copy may be over before the disposal comes; then it is a finished copy.
    Heard early;
    // Disposed right after observing: the copy may already be over, or cancelled before it starts.
    LibraryCopyJob::copyWithProgress(documentFor(source.path()), false).observe(early.handlers()).dispose();
    waitUntilIdle();
    if (early.ended()) {
        EXPECT_TRUE(early.completed);
        EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copyPath));
        fs::remove_all(copyPath);
    } else {
        // When cancelled, nothing, not even a link, may stand at the copy's name.
        EXPECT_FALSE(fs::exists(fs::symlink_status(copyPath)));
    }

    Heard finished;
    // The name is free again in both branches, so the same path is reused.
    copy(documentFor(source.path()), finished, false);
    ASSERT_TRUE(finished.completed);
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copyPath)) << "disposing after completion removes nothing";
}

// The partial copy stays under its unfinished name, which no library has.
TEST_F(LibraryCopyJobTest, ACopyThatFailsMidwayReportsItAndLeavesThePartialCopyUnfinished)
{
    auto source = library();
    source.addFile("Locked/secret.mov", 1024);
    chooseDestination("original");
    const auto copyPath = session.root() / "Projects" / suffixed("Wedding");

    Heard heard;
    // `Locked` is kept by this user, and `secret.mov` loses every permission before the rights are
    // given up, so the unprivileged copy cannot read it.
    if (!copyAsNobody(documentFor(source.path()), heard, true, {source / "Locked"}, [&] {
            fs::permissions(source / "Locked/secret.mov", fs::perms::none);
        }))
        TOLVANE_SKIP() << "cannot give up file-permission rights here";
    EXPECT_EQ(heard.error, FileCopyErrors::UnableToCopy);
    // The reason names the denial and the full path of the file that failed.
    EXPECT_NE(heard.reason.find("Permission denied: " + (source / "Locked/secret.mov").string()), std::string::npos)
        << heard.reason;
    EXPECT_FALSE(fs::exists(fs::symlink_status(copyPath)));
    ASSERT_TRUE(heard.left);
    // The partial copy stays in the folder the finished copy was meant for.
    EXPECT_EQ(heard.left->parent_path(), copyPath.parent_path());
    EXPECT_TRUE(heard.left->filename().string().starts_with(UnfinishedCopy::kPrefix));
    EXPECT_TRUE(fs::exists(*heard.left / "Settings.plist")) << "the partial copy stays";
    // No marker, so the partial copy is never taken for a finished temporary library.
    EXPECT_FALSE(LibraryBundle::libraryHasTLVNMarker(*heard.left));
    EXPECT_TRUE(workspace->launches.empty());
}

// A read-only library used to make a read-only copy before the copy was
// marked, so the marker and the cache reset failed unseen.
TEST_F(LibraryCopyJobTest, ACopyOfAReadOnlyLibraryIsMarkedBeforeItTakesTheLibrarysMode)
{
    auto source = library();
    source.setSettings("Wedding Cache", "/Volumes/Cache/Wedding");
    chooseDestination("original");
    const auto copyPath = session.root() / "Projects" / suffixed("Wedding");

    Heard heard;
    // The library is made 0555 before the rights are given up; the unprivileged copy must write
    // its marker and settings before it takes that mode.
    if (!copyAsNobody(documentFor(source.path()), heard, false, {},
                      [&] { ASSERT_EQ(::chmod(source.path().c_str(), 0555), 0); }))
        TOLVANE_SKIP() << "cannot give up file-permission rights here";
    ASSERT_TRUE(heard.completed) << heard.reason;
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copyPath));
    auto settings = PropertyListReader::readFile(copyPath / "Settings.plist");
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings.value().find("cacheFolderName"), nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(copyPath.c_str(), &status), 0);
    // The mask keeps the permission and special bits only, dropping the file type.
    EXPECT_EQ(status.st_mode & 07777, 0555u) << "the copy has the library's mode once it is finished";
    EXPECT_EQ(workspace->launches.size(), 1u);
    const auto reports = heard.reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().isFinal);
    // The last report is final and counts every byte of the library.
    EXPECT_EQ(reports.back().bytesCopied, static_cast<std::int64_t>(source.totalBytes()));
}

// With the suffix, the copy's name is longer than the file system allows: the
// library's part of it is shortened, the suffix and the extension kept.
TEST_F(LibraryCopyJobTest, ALibraryWhoseCopyNameWouldBeTooLongGetsAShortenedOne)
{
    std::string name;
    // Eighty three-byte characters make 240 bytes; with ".fcpbundle" the name still fits, but
    // adding the suffix goes past the limit checked below.
    for (int i = 0; i < 80; ++i)
        name += "\xE5\x86\x99";  // 写
    auto source = library(name + ".fcpbundle");
    chooseDestination("original");
    Heard heard;
    copy(documentFor(source.path()), heard, false);
    ASSERT_TRUE(heard.completed) << heard.reason;
    ASSERT_FALSE(heard.progress.empty());
    const auto copyName = heard.progress.front().destination.filename().string();
    const std::string ending = " " + LibraryCopyJob::copyFileNameSuffix() + ".fcpbundle";
    EXPECT_TRUE(copyName.ends_with(ending)) << copyName;
    EXPECT_LE(copyName.size(), FileUtilities::maximumNameLength(source.path().parent_path()));
    // The library's part kept in the copy is a leading part of its name: the shortening cuts from
    // the end.
    EXPECT_TRUE(name.starts_with(copyName.substr(0, copyName.size() - ending.size())));
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(heard.progress.front().destination));
}

// The marker cannot be written over a folder of that name: the copy could
// never be recognised as one, so it is removed rather than handed over.
TEST_F(LibraryCopyJobTest, ACopyThatCannotBeMarkedFailsWithTheReasonAndIsRemoved)
{
    auto source = library();
    // A folder with something in it sits at the marker's name, so the copy carries a folder where
    // the marker file must go.
    fs::create_directories(source / LibraryBundle::kMarkerName / "inside");
    chooseDestination("original");
    const auto copyPath = session.root() / "Projects" / suffixed("Wedding");

    Heard heard;
    copy(documentFor(source.path()), heard);
    EXPECT_EQ(heard.error, FileCopyErrors::UnableToCopy);
    EXPECT_NE(heard.reason.find(LibraryBundle::kMarkerName), std::string::npos) << heard.reason;
    EXPECT_NE(heard.reason.find("removed"), std::string::npos) << heard.reason;
    // Nothing is left behind: the unmarked copy was removed, not kept as a partial one.
    EXPECT_FALSE(heard.left);
    EXPECT_FALSE(fs::exists(fs::symlink_status(copyPath)));
    EXPECT_TRUE(unfinishedIn(copyPath.parent_path()).empty());
    EXPECT_TRUE(workspace->launches.empty());
}

TEST_F(LibraryCopyJobTest, ADestinationInsideTheLibraryIsRefusedBeforeAnythingIsCreated)
{
    auto source = library();
    fs::create_directories(session.root() / "Links");
    fs::create_symlink(source.path(), session.root() / "Links/Wedding");
    const auto before = test::TreeSnapshot::of(source.path());
    // Three ways into the library: a folder inside it, a path through a link to it, and the
    // library itself.
    for (const auto& folder : {source / "Copies", session.root() / "Links/Wedding/Copies/Today", source.path()}) {
        SCOPED_TRACE(folder);
        chooseDestination("custom", folder.string());
        Heard heard;
        copy(documentFor(source.path()), heard);
        EXPECT_EQ(heard.error, FileCopyErrors::UnableToCopy);
        EXPECT_NE(heard.reason.find("inside the library"), std::string::npos) << heard.reason;
        EXPECT_TRUE(heard.progress.empty());
    }
    // The refusals come before anything is created, so the library is unchanged after all three.
    EXPECT_EQ(test::TreeSnapshot::differences(before, test::TreeSnapshot::of(source.path()), false),
              std::vector<std::string>());

    // Beside a link to the library that lies inside the library is inside it too.
    fs::create_directory_symlink(source.path(), session.root() / "Links/Inner.fcpbundle");
    // Moved into the library, the link now lies inside the very library it points to.
    fs::rename(session.root() / "Links/Inner.fcpbundle", source / "Inner.fcpbundle");
    const auto withLink = test::TreeSnapshot::of(source.path());
    chooseDestination("original");
    Heard beside;
    // Opened through the link, the "original" destination lands beside the link, inside the
    // library, and is refused.
    copy(documentFor(source / "Inner.fcpbundle"), beside);
    EXPECT_EQ(beside.error, FileCopyErrors::UnableToCopy);
    EXPECT_EQ(test::TreeSnapshot::differences(withLink, test::TreeSnapshot::of(source.path()), false),
              std::vector<std::string>());
}

} // namespace
} // namespace tolvane
