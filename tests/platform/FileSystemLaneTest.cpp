/*
 * Checks that FileSystemLane::of maps a path to the deepest mount point holding it, matching paths
 * component by component, and that answers are not cached: in a child with its own mount
 * namespace, a tmpfs mounted after a first lookup changes the next answer.
 */
#include "platform/FileSystemLane.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvane;

TEST(FileSystemLane, IsTheDeepestMountPointAndFollowsMountsMadeLater)
{
    EXPECT_EQ(FileSystemLane::of("/proc/self/status"), "/proc");
    EXPECT_EQ(FileSystemLane::of("/proc"), "/proc");
    // Component by component: "/procfoo" is not inside "/proc".
    EXPECT_EQ(FileSystemLane::of("/procfoo/x"), FileSystemLane::of("/"));

    // In a child with a mount namespace of its own, a mount made after a
    // first question is seen by the next.
    const auto folder = std::filesystem::temp_directory_path() / ("lane-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without root, a new user namespace is what allows a new mount namespace; making "/"
        // private recursively keeps the tmpfs out of the parent's namespace.
        const int flags = ::getuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        const auto inside = (folder / "a.fcpbundle").string();
        // Exit code 2 if the folder already counts as a mount point before anything is mounted
        // there.
        if (FileSystemLane::of(inside) == folder.string())
            ::_exit(2);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        ::_exit(FileSystemLane::of(inside) == folder.string() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Removed before the assertions, so a failure does not leave it behind.
    std::filesystem::remove(folder);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        TOLVANE_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
