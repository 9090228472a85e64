#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "recents/LibraryDocumentController.h"
#include "support/ChildProcess.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

Paths urls(LibraryDocumentController& controller)
{
    Paths result;
    for (const auto& entry : controller.fcpRecentLibraries().items())
        result.push_back(entry->url());
    return result;
}

// Shares are mounted anywhere (GIO's, automounts under /net, NFS under /srv):
// the mount that held a library when it was last seen tells an unmounted
// share from a deleted library, whatever the path.
TEST(ObservedLibrary, StaysWhileTheMountThatHeldItIsAwayAndGoesWhenDeletedFromIt)
{
    TemporaryDirectory dir;
    ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const fs::path share = dir / "srv/edit share";
    fs::create_directories(share);
    const auto status = runOnSmallFileSystem(share, "size=8m", [&] {
        auto queue = std::make_shared<ManualMainQueue>();
        MainQueue::install(queue);
        const auto away = LibraryFixture::typical(share / "Away.fcpbundle").path();
        const auto deleted = LibraryFixture::typical(share / "Deleted.fcpbundle").path();
        const auto local = LibraryFixture::typical(dir / "Local.fcpbundle").path();
        LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>(Paths{away, deleted, local}));
        fs::remove_all(deleted);
        queue->advance(ObservedLibrary::kCheckInterval);
        if (urls(controller) != Paths{away, local})
            return 1;
        if (::umount2(share.c_str(), 0) != 0) {
            std::fprintf(stderr, "unmounting the share: %s\n", std::strerror(errno));
            return 2;
        }
        fs::remove_all(local);
        queue->advance(ObservedLibrary::kCheckInterval);
        if (urls(controller) != Paths{away})
            return 3;
        return controller.fcpRecentLibraries().at(0)->openStatus().value() == LibraryOpenState::Closed ? 0 : 4;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot mount file systems here";
    EXPECT_EQ(*status, 0);
}

// Whatever a test's checks do, the share answers again before the processes
// that wait on it (the stand-in, the pool) are ended.
struct AnswersAtEnd {
    std::unique_ptr<SimulatedShare>& share;
    ~AnswersAtEnd()
    {
        if (share)
            share->answer();
    }
};

// A share that stops answering holds its entries' probes, never the loop: the
// entries keep their last state and say they are not answering; a share that
// goes away while they are out leaves the entries in the list.
TEST(ObservedLibrary, KeepsItsLastStateWhileItsShareHangsAndStaysWhenTheShareGoes)
{
    TemporaryDirectory dir;
    ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").c_str());
    fs::create_directories(dir / "share");
    const auto heldServed = LibraryFixture::typical(dir / "served/Held.fcpbundle").path();
    const auto freeServed = LibraryFixture::typical(dir / "served/Free.fcpbundle").path();
    std::string whyNot;
    auto share = SimulatedShare::mount(dir / "served", dir / "share", {}, whyNot);
    if (!share)
        TOLVANE_SKIP() << whyNot;
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    const fs::path held = dir / "share" / heldServed.filename(), free = dir / "share" / freeServed.filename();
    StandinProcess editor;
    editor.hold(held);
    LibraryDocumentController controller(std::make_shared<MemoryRecentDocumentsStore>(Paths{held, free}));
    queue->runUntilIdle();
    auto heldEntry = controller.fcpRecentLibraries().at(0);
    ASSERT_EQ(heldEntry->openStatus().value(), LibraryOpenState::Open);

    AnswersAtEnd answers{share};
    share->hang();
    queue->setAnswerWait(0);
    queue->advance(ObservedLibrary::kCheckInterval);
    EXPECT_TRUE(heldEntry->answering().value());
    queue->advance(QuerySlot::kNotAnsweringAfter);
    EXPECT_FALSE(heldEntry->answering().value());
    // Further ticks find the probes still out and leave everything as it was.
    queue->advance(2 * ObservedLibrary::kCheckInterval);
    EXPECT_EQ(urls(controller), (Paths{held, free}));
    EXPECT_EQ(heldEntry->openStatus().value(), LibraryOpenState::Open);
    EXPECT_FALSE(controller.fcpRecentLibraries().at(1)->answering().value());

    // Unmounted while the probes are out: the libraries are on a volume that
    // is not there, not deleted.
    share.reset();
    editor.crash();
    queue->setAnswerWait(ManualMainQueue::kAnswerWaitSeconds);
    queue->advance(ObservedLibrary::kCheckInterval);
    EXPECT_EQ(urls(controller), (Paths{held, free}));
    EXPECT_EQ(heldEntry->openStatus().value(), LibraryOpenState::Closed);
    EXPECT_TRUE(heldEntry->answering().value());
}

} // namespace
