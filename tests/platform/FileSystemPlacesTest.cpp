/*
 * Tests small platform helpers: reading mount points from a kernel mount table and finding the one
 * that holds a path, containment of paths compared component by component, tilde expansion against
 * HOME and the password database, and a warning written to standard error when no alert interface
 * is set.
 */
#include "platform/Alerts.h"
#include "platform/MountTable.h"
#include "platform/PathComponents.h"
#include "platform/UserAccount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>

using namespace tolvane;
namespace fs = std::filesystem;

TEST(MountTable, ReadsTheMountPointFieldAndUndoesTheKernelsEscapes)
{
    // The mount point is the fifth field of each line.
    const auto table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                       "35 22 0:31 / /media/u/My\\040Disk rw - vfat /dev/sdb1 rw\n"
                       "36 22 0:32 / /mnt/tab\\011and\\134slash rw - tmpfs tmpfs rw\n"
                       "garbage\n"
                       "37 22 0:33 /sub /run/media/u/X\\04 rw - tmpfs tmpfs rw";
    // As expected, "\040" becomes a space, "\011" a tab and "\134" a backslash; the line "garbage"
    // gives nothing, "\04", short of three digits, stays as written, and the last line's fourth
    // field "/sub" is not taken.
    EXPECT_EQ(MountTable::parse(table), (std::vector<fs::path>{"/", "/media/u/My Disk", "/mnt/tab\tand\\slash",
                                            "/run/media/u/X\\04"}));
}

TEST(MountTable, TheRootFolderIsAMountPointThatHoldsEverything)
{
    EXPECT_TRUE(MountTable::isMountPoint("/"));
    EXPECT_TRUE(MountTable::isMountPoint("/proc/"));
    EXPECT_FALSE(MountTable::isMountPoint("/proc/self"));
    EXPECT_EQ(MountTable::mountPointContaining("/proc/self/status"), fs::path("/proc"));
    // A relative path has no mount point, so the answer is empty.
    EXPECT_EQ(MountTable::mountPointContaining("relative/path"), std::nullopt);
}

TEST(PathComponents, InsideMeansComponentByComponent)
{
    struct Case {
        fs::path path;
        fs::path folder;
        bool within;
    };
    // Trailing slashes do not count, "." drops out, ".." leaves the folder, a name that only
    // starts with the folder's name is outside, and a relative path is never inside an absolute
    // folder.
    for (const auto& [path, folder, within] : std::vector<Case>{
             {"/a/Trash/files/x", "/a/Trash", true},
             {"/a/Trash", "/a/Trash/", true},
             {"/a/Trash/", "/a/Trash", true},
             {"/a/Trash2/files/x", "/a/Trash", false},
             {"/a/Trash/../x", "/a/Trash", false},
             {"/a/./Trash/x", "/a/Trash", true},
             {"/a", "/a/Trash", false},
             {"a/Trash/x", "/a/Trash", false},
             {"/x", "/", true},
         }) {
        EXPECT_EQ(PathComponents::isWithin(path, folder), within) << path << " in " << folder;
    }
}

TEST(UserAccount, ATildeStandsForAHomeFolder)
{
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/tester/", 1);
    // root's home from the password database, or "/root" where it has no entry.
    const std::string rootHome = ::getpwnam("root") ? ::getpwnam("root")->pw_dir : "/root";

    struct Case {
        std::string path;
        std::string expanded;
    };
    for (const auto& [path, expanded] : std::vector<Case>{
             {"~", "/home/tester/"},
             {"~/Movies/A.fcpbundle", "/home/tester/Movies/A.fcpbundle"},
             {"~root/x", rootHome + "/x"},
             {"~no-such-user-here/x", "~no-such-user-here/x"},
             {"/a/~/b", "/a/~/b"},
             {"", ""},
         }) {
        EXPECT_EQ(UserAccount::expandTilde(path), expanded) << path;
    }
    // HOME is set back, or unset if it was unset before.
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(Alerts, WithoutAnInterfaceAWarningGoesToStandardError)
{
    // With no interface set, the message and its informative text each go to standard error on a
    // line of their own.
    Alerts::setShared(nullptr);
    testing::internal::CaptureStderr();
    Alerts::shared()->showWarning("The library is gone.", "Look elsewhere.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The library is gone.\nLook elsewhere.\n");
}
