#include "base/MainQueue.h"
#include "base/ManualMainQueue.h"
#include "recents/LibraryDocumentController.h"
#include "support/ChildProcess.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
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
        GTEST_SKIP() << "cannot mount file systems here";
    EXPECT_EQ(*status, 0);
}

} // namespace
