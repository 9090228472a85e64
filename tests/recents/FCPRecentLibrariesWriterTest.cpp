/*
 * Tests FCPRecentLibrariesWriter::noteRecentLibrary, which puts a library at the top of Final Cut
 * Pro's recent-library list in a preferences file. Each test checks the rewritten file through
 * PropertyListReader, and sometimes through readFCPRecentLibraryURLs. The file is created along
 * with its folders and saved as a binary list. Other keys and entries without a path are kept, and
 * earlier entries for the same library are dropped. A file that cannot be parsed is left exactly
 * as it was.
 */
#include "fcp-standin/FCPRecentLibrariesWriter.h"

#include "platform/BookmarkWriter.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "recents/FCPRecentLibraries.h"
#include "recents/FCPRecentLibraryEntry.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Error = FCPRecentLibrariesWriter::Error;
using Format = PropertyListWriter::Format;

PlistValue bookmark(const fs::path& library)
{
    return PlistValue::data(BookmarkWriter::bookmarkForPath(library.string()));
}

// Reads the whole file as raw bytes, so tests can compare it exactly or check its header.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The paths the file's entries name, in the file's order; "-" for an entry that names none.
std::vector<std::string> namedPaths(const fs::path& file)
{
    std::vector<std::string> paths;
    const auto root = PropertyListReader::readFile(file);
    // A failed read or a missing or non-array list gives a one-word marker instead of an empty
    // result, so the cause shows in the comparison.
    if (!root.ok())
        return {"unreadable"};
    const auto* list = root.value().find("FFRecentLibraries");
    if (!list || !list->asArray())
        return {"no list"};
    for (const auto& entry : *list->asArray())
        paths.push_back(FCPRecentLibraryEntry::path(entry).value_or("-"));
    return paths;
}

class FCPRecentLibrariesWriterTest : public ::testing::Test {
protected:
    test::TemporaryDirectory folder;
    // XDG_DATA_HOME points inside the temporary folder, so trash lookups stay in the test.
    test::ScopedEnvironment data{"XDG_DATA_HOME", (folder / "data").c_str()};
    // Three empty libraries, made fresh for each test.
    fs::path a = test::LibraryFixture::empty(folder / "A.fcpbundle").path();
    fs::path b = test::LibraryFixture::empty(folder / "B.fcpbundle").path();
    fs::path c = test::LibraryFixture::empty(folder / "C.fcpbundle").path();
};

} // namespace

TEST_F(FCPRecentLibrariesWriterTest, MakesTheFileAndItsFolderAsABinaryList)
{
    const auto file = folder / "config/deeper/com.apple.FinalCut.plist";
    // config/deeper does not exist yet; noting a library creates it.
    ASSERT_TRUE(FCPRecentLibrariesWriter::noteRecentLibrary(file, a).ok());
    // "bplist00" is the header of a binary property list.
    EXPECT_TRUE(readText(file).starts_with("bplist00"));
    EXPECT_EQ(namedPaths(file), std::vector<std::string>{a.string()});

    ASSERT_TRUE(FCPRecentLibrariesWriter::noteRecentLibrary(file, b).ok());
    ASSERT_TRUE(FCPRecentLibrariesWriter::noteRecentLibrary(file, c).ok());
    // Each note puts its library first, so the file holds c, b, a, and the reader, going last to
    // first, gives a, b, c.
    EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(file.string()), (std::vector<fs::path>{a, b, c}));
}

TEST_F(FCPRecentLibrariesWriterTest, PutsTheLibraryFirstOnceAndKeepsEverythingElse)
{
    const auto file = folder / "com.apple.FinalCut.plist";
    const auto garbage = PlistValue::data({'b', 'o', 'o', 'k'});
    // B appears twice, plain and wrapped in a dictionary; "note" and garbage name no path.
    const auto existing = PlistValue::dictionary({
        {"FFRecentLibraries", PlistValue::array({bookmark(a), PlistValue::dictionary({{"Bookmark", bookmark(b)}}),
                                                 PlistValue::string("note"), garbage, bookmark(b), bookmark(c)})},
        {"FFLastLibraryPath", PlistValue::string("/Volumes/Media/X.fcpbundle")},
        {"FFWindowFrames", PlistValue::array({PlistValue::integer(3), PlistValue::real(0.5)})},
    });
    ASSERT_TRUE(PropertyListWriter::writeAtomically(file, existing, Format::Xml).ok());

    // Another spelling of B's path.
    ASSERT_TRUE(FCPRecentLibrariesWriter::noteRecentLibrary(file, folder / "." / "B.fcpbundle" / "").ok());

    EXPECT_TRUE(readText(file).starts_with("bplist00"));
    // B is moved to the top once: both earlier entries naming it are removed, while entries naming
    // no path keep their places as "-".
    EXPECT_EQ(namedPaths(file), (std::vector<std::string>{b.string(), a.string(), "-", "-", c.string()}));
    auto expected = existing;
    expected.set("FFRecentLibraries",
                 PlistValue::array({bookmark(b), bookmark(a), PlistValue::string("note"), garbage, bookmark(c)}));
    // Only FFRecentLibraries changes; FFLastLibraryPath and FFWindowFrames stay as they were,
    // though the file was XML and is now binary.
    EXPECT_EQ(PropertyListReader::readFile(file).value(), expected);
}

TEST_F(FCPRecentLibrariesWriterTest, ReplacesAListOfTheWrongTypeButLeavesAnUnreadableFileAlone)
{
    const auto file = folder / "com.apple.FinalCut.plist";
    ASSERT_TRUE(PropertyListWriter::writeAtomically(
                    file, PlistValue::dictionary({{"FFRecentLibraries", PlistValue::string("A")}, {"k", PlistValue::integer(1)}}),
                    Format::Binary)
                    .ok());
    // A list that is a string is replaced by a fresh list, and other keys such as k stay.
    ASSERT_TRUE(FCPRecentLibrariesWriter::noteRecentLibrary(file, a).ok());
    EXPECT_EQ(namedPaths(file), std::vector<std::string>{a.string()});
    EXPECT_EQ(PropertyListReader::readFile(file).value().find("k")->asInteger(), 1);

    // Text, a bare binary header and a valid list whose root is an array are all Unreadable, and
    // the file keeps exactly its old bytes.
    for (const std::string& bytes : {std::string("not a property list"), std::string("bplist00"),
                                     PropertyListWriter::serialize(PlistValue::array({bookmark(a)}), Format::Xml)}) {
        std::ofstream(file, std::ios::binary) << bytes;
        EXPECT_EQ(FCPRecentLibrariesWriter::noteRecentLibrary(file, b).error(), Error::Unreadable);
        EXPECT_EQ(readText(file), bytes);
    }

    std::ofstream(folder / "plain-file") << "x";
    // A parent path that is a regular file cannot hold the preferences file, so the write fails as
    // Unwritable.
    EXPECT_EQ(FCPRecentLibrariesWriter::noteRecentLibrary(folder / "plain-file/com.apple.FinalCut.plist", a).error(),
              Error::Unwritable);
}

} // namespace tolvane
