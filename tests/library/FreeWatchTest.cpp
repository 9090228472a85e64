#include "library/FreeWatch.h"

#include "base/ManualMainQueue.h"
#include "support/ChildProcess.h"
#include "support/LibraryFixture.h"
#include "support/LibraryOnShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/mount.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

using Outcome = FreeWatch::Outcome;

class FreeWatchTest : public testing::Test {
protected:
    void SetUp() override { MainQueue::install(queue); }
    void TearDown() override
    {
        subscription.dispose();
        MainQueue::install(nullptr);
    }

    void watch(const fs::path& library)
    {
        subscription = FreeWatch::watch(library).observe({
            .next = [this](const Outcome& outcome) { outcomes.push_back(outcome); },
            .completed = [this] { completed = true; },
        });
    }

    // Hands over the kernel's events that have come, in real time; the virtual clock stands still.
    void deliverEvents() { queue->runUntil([] { return false; }, 0.2); }

    TemporaryDirectory dir;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::vector<Outcome> outcomes;
    bool completed = false;
    Disposable subscription;
};

// The editor letting go is heard from the kernel at once, or from the probe
// on a file system that reports nothing; either way after the short wait
// that tells a release from a package being deleted.
TEST_F(FreeWatchTest, AnswersOnceTheEditorLetsGo)
{
    for (const bool events : {true, false}) {
        SCOPED_TRACE(events ? "told by inotify" : "found by the probe");
        outcomes.clear();
        completed = false;
        auto library = LibraryFixture::typical(dir / (events ? "Events.fcpbundle" : "Probe.fcpbundle"));
        StandinProcess editor;
        editor.hold(library.path());
        watch(library.path());
        deliverEvents();
        queue->advance(FreeWatch::kCheckInterval);
        EXPECT_TRUE(outcomes.empty()) << "held";

        editor.release();
        if (events) {
            deliverEvents();
            queue->advance(FreeWatch::kConfirmDelay);
        } else {
            // The clock alone: no descriptor is read while it moves.
            queue->advance(FreeWatch::kCheckInterval + FreeWatch::kConfirmDelay);
        }
        EXPECT_EQ(outcomes, std::vector{Outcome::Free});
        EXPECT_TRUE(completed);
        subscription.dispose();
    }
}

// A library that is no longer at its place is let go, and never called free,
// even when its editor lets go of it afterwards.
TEST_F(FreeWatchTest, EndsQuietlyWhenTheLibraryIsRenamedTrashedOrRemoved)
{
    const fs::path trash = dir / "data/Trash/files";
    fs::create_directories(trash);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> act;
    };
    const std::vector<Case> cases = {
        {"renamed", [&](const fs::path& library) { fs::rename(library, dir / "Renamed.fcpbundle"); }},
        {"moved to the Trash", [&](const fs::path& library) { fs::rename(library, trash / library.filename()); }},
        {"removed", [](const fs::path& library) { fs::remove_all(library); }},
        {"replaced", [&](const fs::path& library) {
             fs::rename(library, dir / "Old.fcpbundle");
             LibraryFixture::typical(library);
         }},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        outcomes.clear();
        completed = false;
        auto library = LibraryFixture::typical(dir / "Wedding.fcpbundle");
        StandinProcess editor;
        editor.hold(library.path());
        watch(library.path());
        queue->runUntilIdle();  // the watch has found the library it follows
        change.act(library.path());
        editor.release();
        deliverEvents();
        queue->advance(FreeWatch::kCheckInterval + FreeWatch::kConfirmDelay);
        EXPECT_EQ(outcomes, std::vector{Outcome::Gone});
        EXPECT_TRUE(completed);
        subscription.dispose();
        fs::remove_all(library.path());
    }
}

// A watch started on a share that does not answer waits for it without
// holding up the main queue, then follows the library as usual.
TEST_F(FreeWatchTest, WaitsForAShareThatDoesNotAnswerWithoutBlocking)
{
    std::string whyNot;
    auto onShare = LibraryOnShare::mount(dir.path(), "Wedding.fcpbundle", 0, {}, whyNot);
    if (!onShare)
        TOLVANE_SKIP() << whyNot;
    auto& library = onShare->served;
    auto& share = onShare->share;
    library.setSync(false);  // left uncertain: a probe answers held

    share->hang();
    queue->setAnswerWait(0);
    watch(onShare->path());
    queue->advance(2 * FreeWatch::kCheckInterval + FreeWatch::kConfirmDelay);
    // Here while its probe is held on the share: the watch did not wait for it.
    EXPECT_TRUE(share->waitUntilACallIsHeld()) << "no probe reached the share";
    library.setSync(true);
    queue->advance(FreeWatch::kCheckInterval + FreeWatch::kConfirmDelay);
    EXPECT_TRUE(outcomes.empty());

    share->answer();
    queue->setAnswerWait(ManualMainQueue::kAnswerWaitSeconds);
    queue->advance(FreeWatch::kCheckInterval + FreeWatch::kConfirmDelay);
    EXPECT_EQ(outcomes, std::vector{Outcome::Free});
    EXPECT_TRUE(completed);
    subscription.dispose();
}

TEST_F(FreeWatchTest, EndsQuietlyWhenTheVolumeIsUnmounted)
{
    const fs::path volume = dir / "volume";
    fs::create_directory(volume);
    const auto status = runOnSmallFileSystem(volume, "size=8m", [&] {
        auto childQueue = std::make_shared<ManualMainQueue>();
        MainQueue::install(childQueue);
        auto library = LibraryFixture::typical(volume / "Wedding.fcpbundle");
        library.setSync(false);  // left uncertain by a crash: nobody holds a descriptor on the volume
        std::vector<Outcome> seen;
        auto watching = FreeWatch::watch(library.path()).observeValues([&](const Outcome& outcome) {
            seen.push_back(outcome);
        });
        childQueue->advance(FreeWatch::kCheckInterval);
        if (::umount2(volume.c_str(), 0) != 0)
            return 1;
        childQueue->runUntil([] { return false; }, 0.2);
        childQueue->advance(FreeWatch::kCheckInterval + FreeWatch::kConfirmDelay);
        watching.dispose();
        return seen == std::vector{Outcome::Gone} ? 0 : 2;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot mount file systems here";
    EXPECT_EQ(*status, 0);
}

} // namespace
