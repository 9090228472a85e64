#include "probe/LibraryBundle.h"
#include "platform/BookmarkWriter.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListWriter.h"
#include "support/Eventually.h"
#include "support/FileText.h"
#include "support/JsonOutput.h"
#include "support/LibraryFixture.h"
#include "support/ScopedXdgSession.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class RecentsCommandTest : public ::testing::Test {
protected:
    std::filesystem::path library(const std::string& name)
    {
        return LibraryFixture::typical(session.root() / "Projects" / (name + ".fcpbundle")).path();
    }

    // The editor's stand-in, writing its recent list where tolvane reads it.
    void hold(StandinProcess& editor, const std::filesystem::path& library)
    {
        editor.setConfigHome(session.configHome());
        editor.hold(library);
    }

    // Final Cut Pro's list replaced in one rename, first library on top.
    void writeEditorList(const std::vector<std::filesystem::path>& libraries)
    {
        PlistValue::Array bookmarks;
        for (const auto& library : libraries)
            bookmarks.push_back(PlistValue::data(BookmarkWriter::bookmarkForPath(library.string())));
        PlistValue::Dictionary preferences;
        preferences["FFRecentLibraries"] = PlistValue::array(std::move(bookmarks));
        ASSERT_TRUE(PropertyListWriter::writeAtomically(session.root() / "config/com.apple.FinalCut.plist",
                                                        PlistValue::dictionary(std::move(preferences)),
                                                        PropertyListWriter::Format::Binary)
                        .ok());
    }

    // `tolvane recents --watch` with its output going to watchOutput.
    Subprocess watch()
    {
        return Subprocess({"/bin/sh", "-c", "exec \"$0\" recents --watch > \"$1\"", tolvane, watchOutput.string()});
    }

    // A home of the test's own, inherited by tolvane; opening a library through it makes GIO's cache folder there.
    ScopedXdgSession session;
    const std::filesystem::path watchOutput = session.root() / "watch.out";
    const std::string tolvane = Subprocess::builtProgram("src/app/tolvane").string();
};

// The last list a watching command printed; lists are separated by a blank line.
std::string lastList(const std::string& out)
{
    const auto start = out.rfind("\n\n");
    return start == std::string::npos ? out : out.substr(start + 2);
}

} // namespace

TEST_F(RecentsCommandTest, JsonListsOwnRecentsThenFinalCutProsWithTheirState)
{
    const auto own = library("Own"), listed = library("Listed"), copy = library("Copy");
    LibraryBundle::addTLVNMarkerWithPath(copy);
    // A library opened through Tolvane becomes one of its own recents; the
    // editor that receives it here does nothing.
    std::filesystem::create_directories(session.root() / "data/applications");
    std::ofstream(session.root() / "data/applications/com.apple.FinalCut.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true %F\n";
    ASSERT_EQ(Subprocess::run({tolvane, own.string()}).status, 0);
    writeEditorList({listed, copy});
    StandinProcess editor;
    hold(editor, listed);

    const auto finished = Subprocess::run({tolvane, "recents", "--json"});
    ASSERT_EQ(finished.status, 0) << finished.err;
    const auto entries = parsedArray(finished.out);
    // Temporary copies never enter the list.
    ASSERT_EQ(entries.size(), 2) << finished.out;
    EXPECT_EQ(text(field(entries[0].toObject(), "path")), own.string());
    EXPECT_EQ(text(field(entries[0].toObject(), "state")), "closed");
    EXPECT_EQ(field(entries[0].toObject(), "isCopy"), QJsonValue(false));
    EXPECT_EQ(text(field(entries[1].toObject(), "path")), listed.string());
    EXPECT_EQ(text(field(entries[1].toObject(), "state")), "open");
}

TEST_F(RecentsCommandTest, WatchShowsALibraryTheEditorOpensOnTop)
{
    const auto older = library("Older"), opened = library("Opened");
    StandinProcess earlier;
    hold(earlier, older);
    earlier.release();

    const auto& out = watchOutput;
    auto watching = watch();
    ASSERT_TRUE(eventually([&] { return readFile(out).find("Older.fcpbundle") != std::string::npos; })) << readFile(out);

    StandinProcess editor;
    hold(editor, opened);
    EXPECT_TRUE(eventually([&] { return lastList(readFile(out)).starts_with("open    Opened.fcpbundle"); }))
        << readFile(out);
    watching.signal(SIGINT);
    watching.wait();
}

TEST_F(RecentsCommandTest, WatchPrintsAListThatArrivesAtOnceOnce)
{
    constexpr int kLibraries = 30;
    std::vector<std::filesystem::path> libraries;
    for (int i = 0; i < kLibraries; ++i)
        libraries.push_back(library("Library " + std::to_string(i)));

    const auto& out = watchOutput;
    auto watching = watch();
    ASSERT_TRUE(eventually([&] { return readFile(out) == "\nNo recent libraries.\n"; })) << readFile(out);

    writeEditorList(libraries);
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_TRUE(eventually([&] { return lines(lastList(readFile(out))) == kLibraries; })) << readFile(out);
    watching.signal(SIGINT);
    watching.wait();

    // One blank line before each list printed: the empty one, then the full one.
    const auto printed = readFile(out);
    std::size_t separators = 0;
    for (auto at = printed.find("\n\n"); at != std::string::npos; at = printed.find("\n\n", at + 1))
        ++separators;
    EXPECT_EQ(separators, 1u) << printed;
    EXPECT_EQ(lines(printed), 2 + 1 + kLibraries);
}
