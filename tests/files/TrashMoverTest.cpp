/*
 * Runs TrashMover::moveToTrash on a freshly mounted small file system for each of several Trash
 * layouts, and checks which Trash folder, if any, receives the item. Each case's prepare callback
 * builds its layout at the volume's top. Then a bundle holding one edited file is made and moved
 * through a directory descriptor of that top. The lambda's exit status reports the outcome: 0
 * passes, 1 or 2 means a refused move went wrong, 3 a wrong destination, 4 a Trash folder with the
 * wrong mode or owner, and 5 a file that reached "theirs" or "shared".
 */
#include "files/TrashMover.h"

#include "support/ChildProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

// A uid other than the test's own. Only root can give folders to it, so cases that need it are
// skipped otherwise.
constexpr uid_t kOtherUser = 65534;

// Appends the effective uid to the prefix: with uid 1000, ".Trash-" gives top/.Trash-1000, and an
// empty prefix under top/.Trash gives top/.Trash/1000.
fs::path userFolder(const fs::path& top, const std::string& prefix)
{
    return top / (prefix + std::to_string(::geteuid()));
}

void makeFolder(const fs::path& folder, fs::perms mode, std::optional<uid_t> owner = std::nullopt)
{
    fs::create_directories(folder);
    fs::permissions(folder, mode);
    // A failed chown is only printed, and the folder stays with the test's own user.
    if (owner && ::lchown(folder.c_str(), *owner, *owner) != 0)
        std::perror(folder.c_str());
}

// Whatever is below `folder`, which no trashed item may reach.
bool holdsAnything(const fs::path& folder)
{
    std::error_code error;
    // An error ends the walk and counts as nothing found. Only regular files count, so the empty
    // folders that prepare makes do not trip check 5.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error))
            return true;
    }
    return false;
}

} // namespace

// On a volume that other users share, a Trash folder is used only when it is
// the user's own (a shared .Trash sticky, nothing a link): otherwise whoever
// made it would read what goes in. A changed copy then stays where it is.
TEST(TrashMoverTest, UsesOnlyTrashFoldersThatAreTheUsersOwnOnASharedVolume)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& top)> prepare;
        const char* expected;  // the Trash folder used, below the volume's top, or none
        bool needsOtherUser = false;
    };
    // Mode 01777, the mode a shared .Trash needs before it is used.
    const auto sticky = fs::perms::all | fs::perms::sticky_bit;
    const Case cases[] = {
        {"no Trash yet: a private .Trash-UID is made", [](const fs::path&) {}, ".Trash-"},
        {"a sticky .Trash: the user's folder in it is made",
         [&](const fs::path& top) { makeFolder(top / ".Trash", sticky); }, ".Trash/"},
        {".Trash-UID made by another user",
         [](const fs::path& top) {
             makeFolder(userFolder(top, ".Trash-") / "files", fs::perms::all, kOtherUser);
             makeFolder(userFolder(top, ".Trash-") / "info", fs::perms::all, kOtherUser);
             ::lchown(userFolder(top, ".Trash-").c_str(), kOtherUser, kOtherUser);
         },
         nullptr, true},
        {".Trash-UID a link to another user's folder",
         [](const fs::path& top) {
             makeFolder(top / "theirs/files", fs::perms::all);
             makeFolder(top / "theirs/info", fs::perms::all);
             // The relative target "theirs" resolves beside the link, inside the volume top.
             fs::create_directory_symlink("theirs", userFolder(top, ".Trash-"));
         },
         nullptr},
        {"files of the user's .Trash-UID made by another user",
         [](const fs::path& top) {
             makeFolder(userFolder(top, ".Trash-"), fs::perms::owner_all);
             makeFolder(userFolder(top, ".Trash-") / "files", fs::perms::all, kOtherUser);
         },
         nullptr, true},
        {"a .Trash that is not sticky",
         [](const fs::path& top) { makeFolder(userFolder(top / ".Trash", ""), fs::perms::owner_all); }, ".Trash-"},
        {"a .Trash that is a link to a sticky folder",
         [&](const fs::path& top) {
             makeFolder(top / "shared", sticky);
             fs::create_directory_symlink("shared", top / ".Trash");
         },
         ".Trash-"},
        {"the user's folder in a sticky .Trash made by another user",
         [&](const fs::path& top) {
             makeFolder(top / ".Trash", sticky);
             makeFolder(userFolder(top / ".Trash", ""), fs::perms::all, kOtherUser);
         },
         ".Trash-", true},
    };

    TemporaryDirectory temporary;
    // HOME and XDG_DATA_HOME point into the temporary folder for the length of the test and are
    // restored when these objects go.
    ScopedEnvironment home("HOME", temporary.path().c_str());
    ScopedEnvironment dataHome("XDG_DATA_HOME", (temporary / "data").c_str());
    const fs::path volume = temporary / "volume";
    fs::create_directory(volume);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && ::geteuid() != 0)
            continue;  // only root can make folders another user owns
        // The lambda's return value becomes the status. An empty status means the small file
        // system could not be mounted here.
        const auto status = runOnSmallFileSystem(volume, "size=1m", [&] {
            c.prepare(volume);
            const fs::path item = volume / "Wedding S.fcpbundle";
            fs::create_directory(item);
            std::ofstream(item / "CurrentVersion.flexolibrary") << "edited";
            const int top = ::open(volume.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const auto moved = TrashMover::moveToTrash(top, item.filename(), item);
            ::close(top);
            if (!c.expected) {
                if (moved) {
                    std::fprintf(stderr, "moved to %s\n", moved.value().c_str());
                    return 1;
                }
                // A refused move must leave the edited file where it was; 2 means it vanished
                // anyway.
                return fs::exists(item / "CurrentVersion.flexolibrary") ? 0 : 2;
            }
            // ".Trash-" expects volume/.Trash-UID, and ".Trash/" expects volume/.Trash/UID,
            // because userFolder appends the uid directly to the prefix.
            const fs::path trash = userFolder(volume, c.expected);
            if (!moved || moved.value() != trash / "files" / item.filename()) {
                std::fprintf(stderr, "moved to %s\n", moved ? moved.value().c_str() : "nowhere");
                return 3;
            }
            struct stat made {};
            // lstat, so a link standing in for the folder fails. The mode must be exactly 0700 and
            // the owner the effective uid.
            if (::lstat(trash.c_str(), &made) != 0 || (made.st_mode & 07777) != 0700 || made.st_uid != ::geteuid())
                return 4;
            for (const char* elsewhere : {"theirs", "shared"}) {
                if (holdsAnything(volume / elsewhere))
                    return 5;
            }
            return 0;
        });
        if (!status)
            TOLVANE_SKIP() << "cannot mount a file system here";
        EXPECT_EQ(*status, 0);
    }
}
