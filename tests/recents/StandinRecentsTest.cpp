#include "base/ManualMainQueue.h"
#include "platform/BookmarkWriter.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "recents/FCPRecentLibraries.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/StandinProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// The editor's stand-in, run as a second process, writes the preference file
// that this process reads and watches.
class StandinRecentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainQueue::install(queue);
        // Gives the second process the same config home, so it writes the file that
        // fcpPreferencesPath names here.
        editor.setConfigHome(home / "config");
    }
    void TearDown() override { MainQueue::install(nullptr); }

    void open(const fs::path& library)
    {
        editor.hold(library);
        editor.release();
    }

    test::TemporaryDirectory home;
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    test::ScopedEnvironment data{"XDG_DATA_HOME", (home / "data").c_str()};
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    test::StandinProcess editor;
    // Built at construction, after home, so both packages sit under the temporary folder.
    fs::path a = test::LibraryFixture::typical(home / "A.fcpbundle").path();
    fs::path b = test::LibraryFixture::typical(home / "B.fcpbundle").path();
};

} // namespace

TEST_F(StandinRecentsTest, EachOpenedLibraryGoesFirstOnceAndTheRestOfTheFileStays)
{
    const auto file = FCPRecentLibraries::fcpPreferencesPath();
    // A bookmark for a path that does not exist, written first to see what the editor keeps of it.
    const auto gone = PlistValue::data(BookmarkWriter::bookmarkForPath((home / "Gone.fcpbundle").string()));
    fs::create_directories(home / "config");
    ASSERT_TRUE(PropertyListWriter::writeAtomically(
                    file,
                    PlistValue::dictionary({{"FFRecentLibraries", PlistValue::array({gone})},
                                            {"FFKeep", PlistValue::string("kept")}}),
                    PropertyListWriter::Format::Xml)
                    .ok());

    open(a);
    open(b);
    open(a);

    // Opening a, b, a yields two URLs, b then a, with a only once. The raw array still has three
    // entries, because the gone bookmark, which this read leaves out, stays at its end.
    EXPECT_EQ(FCPRecentLibraries::readFCPRecentLibraryURLs(file), (Paths{b, a}));
    const auto root = PropertyListReader::readFile(file);
    ASSERT_TRUE(root.ok());
    // A key the editor does not use survives its rewrites.
    EXPECT_EQ(*root.value().find("FFKeep")->asString(), "kept");
    EXPECT_EQ(root.value().find("FFRecentLibraries")->asArray()->size(), 3u);
    EXPECT_EQ(root.value().find("FFRecentLibraries")->asArray()->back(), gone);
}

TEST_F(StandinRecentsTest, TheWatchReadsWhatTheEditorRecords)
{
    std::vector<Paths> reads;
    auto watch = FCPRecentLibraries::watchFCPPreferences(
        [&](const std::string& path) { reads.push_back(FCPRecentLibraries::readFCPRecentLibraryURLs(path)); });

    // The configuration folder does not exist until the editor makes it.
    open(a);
    // The watch fires before the config folder exists, so it must pick up a file that appears
    // later.
    ASSERT_TRUE(queue->runUntil([&] { return !reads.empty() && reads.back() == Paths{a}; }, 5));
    // Held without release, b already shows in the recents.
    editor.hold(b);
    ASSERT_TRUE(queue->runUntil([&] { return reads.back() == (Paths{a, b}); }, 5));
    // Ends the watch while reads, which its callback fills, is still alive.
    watch.dispose();
}

} // namespace tolvane

namespace tolvane {

TEST_F(StandinRecentsTest, TheEditorListsWhatItHasOpenUntilItQuitsCleanly)
{
    const auto file = FCPRecentLibraries::fcpPreferencesPath();
    EXPECT_TRUE(FCPRecentLibraries::readFCPActiveLibraryURLs(file).empty());
    editor.hold({a, b});
    auto active = FCPRecentLibraries::readFCPActiveLibraryURLs(file);
    // Sorted, so only the set of active libraries is compared, not their order.
    std::sort(active.begin(), active.end());
    EXPECT_EQ(active, (Paths{a, b}));
    editor.release();
    EXPECT_TRUE(FCPRecentLibraries::readFCPActiveLibraryURLs(file).empty());

    editor.hold(a);
    editor.crash();
    EXPECT_EQ(FCPRecentLibraries::readFCPActiveLibraryURLs(file), Paths{a}) << "a crash leaves the list as it was";
}

} // namespace tolvane
