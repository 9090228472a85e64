/*
 * Round-trips paths through BookmarkWriter and BookmarkResolver: each case writes a bookmark and
 * expects the resolver to return the listed target and volume. The cases cover the root, a home
 * path, non-ASCII and URL-special names, a volume root itself, a volume given by the caller, a
 * path whose repeated slashes, '.', '..' and trailing slash must be folded away, and a deep path.
 */
#include "platform/BookmarkResolver.h"
#include "platform/BookmarkWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

std::string deepPath()
{
    std::string path = "/Volumes/Deep";
    // Two hundred levels named level 0 to level 199 give a path of 1903 characters in all.
    for (int level = 0; level < 200; ++level)
        path += "/level " + std::to_string(level);
    return path;
}

TEST(BookmarkWriter, WritesBookmarksTheResolverReadsBack)
{
    const struct {
        std::string path;
        std::string volume; // given to the writer; empty lets it choose
        std::string expectedPath;
        std::string expectedVolume;
    } cases[] = {
        {"/", "", "/", "/"},
        {"/Users/ana/Movies/My Library.fcpbundle", "", "/Users/ana/Movies/My Library.fcpbundle", "/"},
        {"/Volumes/Shared Drive/Projekte/Été 2024/Schnitt – ünïcödé 🎬.fcpbundle", "",
         "/Volumes/Shared Drive/Projekte/Été 2024/Schnitt – ünïcödé 🎬.fcpbundle", "/Volumes/Shared Drive"},
        {"/Volumes/Raid", "", "/Volumes/Raid", "/Volumes/Raid"},
        {"/Volumes/Raid/100% #1?&=.fcpbundle", "", "/Volumes/Raid/100% #1?&=.fcpbundle", "/Volumes/Raid"},
        {"/media/ana/Disk/Lib.fcpbundle", "/media/ana/Disk", "/media/ana/Disk/Lib.fcpbundle", "/media/ana/Disk"},
        {"//Users/./ana//Old/../Lib.fcpbundle/", "", "/Users/ana/Lib.fcpbundle", "/"},
        {deepPath(), "", deepPath(), "/Volumes/Deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto blob = BookmarkWriter::bookmarkForPath(c.path, c.volume);
        EXPECT_EQ(BookmarkResolver::resolve(blob).valueOr("?"), c.expectedPath);
        EXPECT_EQ(BookmarkResolver::volumePath(blob).valueOr("?"), c.expectedVolume);
    }
}

} // namespace
} // namespace tolvane
