/*
 * Checks that RequestParallelism::forPaths keeps the caller's local thread count for local or
 * missing paths and gives at least kRemoteThreads when any listed path lies on a mounted share,
 * even one that does not exist yet. A simulated share mounts "served" at "share". Where mounting
 * is not possible, the test skips with the reason the mount reports.
 */
#include "files/RequestParallelism.h"

#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace tolvane;
namespace fs = std::filesystem;

TEST(RequestParallelism, ManyThreadsWhenAnyPathLiesOnAShare)
{
    test::TemporaryDirectory folder;
    fs::create_directories(folder / "served" / "Events");
    fs::create_directories(folder / "share");
    std::string whyNot;
    auto share = test::SimulatedShare::mount(folder / "served", folder / "share", {}, whyNot);
    if (!share)
        TOLVANE_SKIP() << whyNot;
    const fs::path local = folder / "local";
    const fs::path onShare = folder / "share" / "Events";
    const fs::path notYetOnShare = folder / "share" / "Events" / "copy" / "inside";
    const unsigned remote = RequestParallelism::kRemoteThreads;

    struct Case {
        std::initializer_list<fs::path> paths;
        unsigned localThreads;
        unsigned expected;
    };
    // The fifth case shows that a local count above kRemoteThreads is kept rather than lowered.
    // The last case has no share anywhere above it, so it keeps 3.
    for (const auto& [paths, localThreads, expected] : std::initializer_list<Case>{
             {{local}, 2, 2},
             {{local, folder.path()}, 4, 4},
             {{onShare}, 2, remote},
             {{local, notYetOnShare}, 2, remote},
             {{onShare}, remote + 8, remote + 8},
             {{folder / "missing" / "deeper"}, 3, 3},
         }) {
        EXPECT_EQ(RequestParallelism::forPaths(localThreads, paths), expected) << paths.begin()->string();
    }
}
