/*
 * Tests TreeRemover::removeItem and TreeRemover::removeContents. removeItem deletes a file, link
 * or folder tree and returns nullopt on success, or a failure with errno, path and description.
 * removeContents empties an already open folder and leaves the named entry until the end. Trees
 * come from LibraryFixture::typical, extended with links leading out, a FIFO, 300-deep nesting and
 * folders whose owner lacks rights. Locked and unprivileged cases run through locked.run or
 * runUnprivileged. These return no status when they cannot be set up here, and the test then
 * skips.
 */
#include "files/TreeRemover.h"

#include "support/LibraryFixture.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"
#include "support/UnchangeableFolder.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first. The text defaults to "x".
void writeFile(const fs::path& path, const std::string& text = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST(TreeRemover, RemovesAPackageWithoutFollowingItsLinks)
{
    TemporaryDirectory dir;
    auto library = LibraryFixture::typical(dir / "Wedding.fcpbundle");
    // The fixture already contains a link, .fcpcache.
    ASSERT_TRUE(fs::is_symlink(library / ".fcpcache"));
    // Links that lead out of the package: what they point at must survive.
    writeFile(dir / "outside/keep.mov", "media");
    fs::create_directory_symlink(dir / "outside", library / "Original Media");
    fs::create_symlink(dir / "outside/keep.mov", library / "11-30-25/clip.mov");
    // A named pipe among the entries; removal must still succeed with it present.
    ASSERT_EQ(::mkfifo((library / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(TreeRemover::removeItem(library.path()), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status(library.path())));
    // 'm', the first byte of "media", shows the link's target survived.
    EXPECT_EQ(std::ifstream(dir / "outside/keep.mov").get(), 'm');
}

TEST(TreeRemover, RemovesFilesLinksAndVeryDeepTrees)
{
    TemporaryDirectory dir;
    writeFile(dir / "file");
    fs::create_symlink(dir / "file", dir / "link");
    // Removing a link removes only the link; its target stays.
    EXPECT_EQ(TreeRemover::removeItem(dir / "link"), std::nullopt);
    EXPECT_TRUE(fs::exists(dir / "file"));
    EXPECT_EQ(TreeRemover::removeItem(dir / "file"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "file"));

    fs::path deep = dir / "deep";
    // 300 nested levels; removal must not fail on depth.
    for (int level = 0; level < 300; ++level)
        deep /= "d";
    fs::create_directories(deep);
    writeFile(deep / "bottom");
    EXPECT_EQ(TreeRemover::removeItem(dir / "deep"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "deep"));

    // A path that does not exist is a failure carrying ENOENT, not a success.
    const auto missing = TreeRemover::removeItem(dir / "missing");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->error, ENOENT);
}

TEST(TreeRemover, EmptiesAFolderKeepingTheNamedEntryUntilLast)
{
    TemporaryDirectory dir;
    auto library = LibraryFixture::typical(dir / "Copy.fcpbundle");
    writeFile(library / ".tlvn", "");
    const int fd = ::open(library.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // The named entry goes last, and it goes too: the folder ends up empty but still exists.
    EXPECT_EQ(TreeRemover::removeContents(fd, library.path(), ".tlvn"), std::nullopt);
    ::close(fd);
    EXPECT_TRUE(fs::is_directory(library.path()));
    EXPECT_TRUE(fs::is_empty(library.path()));
}

TEST(TreeRemover, StopsAtTheFirstItemItMayNotRemoveAndSaysWhich)
{
    for (const auto& locked : UnchangeableFolder::all) {
        SCOPED_TRACE(locked.name);
        TemporaryDirectory dir;
        auto library = LibraryFixture::typical(dir / "Copy.fcpbundle");
        writeFile(library / ".tlvn", "");
        writeFile(library / "Locked/held.mov");

        // Each UnchangeableFolder way makes "Locked" impossible to empty.
        locked.prepare(dir.path(), library / "Locked");
        const auto status = locked.run(library / "Locked", [&] {
            const int fd = ::open(library.path().c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return 10;
            const auto failure = TreeRemover::removeContents(fd, library.path(), ".tlvn");
            if (!failure)
                return 11;
            // The failure must name the first item it could not remove, held.mov, with that way's
            // errno, and the description must show its path.
            if (failure->error != locked.error || failure->path != (library / "Locked/held.mov").string())
                return 12;
            if (failure->description().find("Locked/held.mov") == std::string::npos)
                return 13;
            return 0;
        });
        if (!status)
            TOLVANE_SKIP() << locked.whyNot();
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(fs::exists(library / "Locked/held.mov"));
        // The marker survives because removal stopped before reaching it.
        EXPECT_TRUE(fs::exists(library / ".tlvn"));
    }
}

TEST(TreeRemover, OpensUpTheFoldersOfItsOwnerThatRefuseIt)
{
    // A copy of a read-only library keeps its modes: folders without write,
    // read or search rights for their owner, the package folder included.
    TemporaryDirectory dir;
    auto library = LibraryFixture::typical(dir / "Copy.fcpbundle");
    writeFile(library / "Shut/Inner/clip.mov");
    writeFile(library / "Blind/render.mov");
    // The tree is handed over first and the modes are set afterwards. The unprivileged owner then
    // lacks rights on its own folders and must grant them to itself.
    handToUnprivileged(dir.path());
    fs::permissions(library / "Shut/Inner", fs::perms(0555));
    fs::permissions(library / "Shut", fs::perms(0555));
    // Mode 0: neither read nor search, so Blind cannot be listed or entered until its rights
    // change.
    fs::permissions(library / "Blind", fs::perms(0));
    fs::permissions(library.path(), fs::perms(0555));

    const auto status = runUnprivileged([&] {
        const auto failure = TreeRemover::removeItem(library.path());
        return failure ? failure->error : 0;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot run a process without file-permission rights here";
    // The status is the errno of the failure, shown as its message if nonzero.
    EXPECT_EQ(*status, 0) << std::generic_category().message(*status);
    EXPECT_FALSE(fs::exists(library.path()));
}
