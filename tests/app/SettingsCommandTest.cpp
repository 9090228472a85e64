/*
 * Runs the built tolvane program's settings command as a child process inside a private XDG
 * session. Each test checks what the command prints, its exit status, what it stores in the
 * session's plist, and which desktop files it creates or removes. Stored values are read back
 * through PlistDefaults. The failure tests wrap the runs in runWithReadOnlyFolder and then confirm
 * that the store, the login item and mimeapps.list are exactly as they were. Every test builds its
 * own session, so none sees another's files.
 */
#include "platform/PlistDefaults.h"
#include "platform/PropertyListWriter.h"
#include "support/FileText.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tolvane {
namespace {

using test::Subprocess;

// Each run is a process of its own, as on a studio's edit stations; the
// session's variables reach it through the environment.
class SettingsCommandTest : public testing::Test {
protected:
    // The built program's path is put in front, so callers pass only the command's own words. The
    // result carries the exit status, stdout and stderr for the checks.
    Subprocess::Finished tolvane(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), Subprocess::builtProgram("src/app/tolvane").string());
        return Subprocess::run(arguments);
    }

    // Builds a new PlistDefaults over the store path on each call, so a check made after another
    // run reads that run's file.
    PlistDefaults stored() const { return PlistDefaults(store); }

    // Asks xdg-mime which desktop entry is the default for a MIME type. Trailing newlines are
    // dropped so the answer compares equal to a bare file name.
    std::string queryDefault(const std::string& type) const
    {
        auto answer = Subprocess::run({"/usr/bin/xdg-mime", "query", "default", type}).out;
        while (!answer.empty() && answer.back() == '\n')
            answer.pop_back();
        return answer;
    }

    test::ScopedXdgSession session;
    // This is the file the program stores preferences in. The refusal tests check that its folder
    // is never even created.
    std::filesystem::path store = session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist";
};

TEST_F(SettingsCommandTest, ListsEveryPreferenceWithWhereItsValueComesFrom)
{
    std::filesystem::create_directories(store.parent_path());
    // A string sits where a Boolean belongs, and a value sits under the empty key. The listing
    // shows that value as customFolder.
    std::ofstream(store) << PropertyListWriter::serialize(
        PlistValue::dictionary({{"setup", PlistValue::boolean(true)},
                                {"openAtLogin", PlistValue::string("yes")},
                                {"", PlistValue::string("/srv/copies")}}),
        PropertyListWriter::Format::Xml);
    auto listed = tolvane({"settings"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Each preference appears in a fixed order with its effective value and where that value comes
    // from. A stored value of the wrong type falls back to false and is shown with the reason it
    // is ignored.
    EXPECT_EQ(listed.out, "setup             true         (stored)\n"
                          "openAtLogin       false        (stored yes is ignored: not a Boolean)\n"
                          "openLibsWithTLVN  false        (not set)\n"
                          "deleteTemps       true         (default)\n"
                          "destination       videos       (default)\n"
                          "customFolder      /srv/copies  (stored)\n");
}

TEST_F(SettingsCommandTest, WritesThroughTheOptionsMenusOperations)
{
    // Final Cut Pro's entry is registered for the library type, so turning openLibsWithTLVN off
    // has a handler to give the type back to.
    session.installApplication("com.apple.FinalCut", "application/x-fcpbundle;");
    const auto copies = session.root() / "copies";
    std::filesystem::create_directories(copies);
    // Dolphin is installed: its menu gets Tolvane's entries.
    const auto programs = session.root() / "programs";
    std::filesystem::create_directories(programs);
    std::ofstream(programs / "dolphin") << "#!/bin/sh\n";
    std::filesystem::permissions(programs / "dolphin", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    test::ScopedEnvironment withDolphin("PATH", (programs.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());

    // Booleans are given as false, YES, on and true, and all are accepted. The custom folder is
    // given with a trailing slash, which the stored value must not keep.
    for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
             {"deleteTemps", "false"}, {"setup", "YES"}, {"openAtLogin", "on"}, {"openLibsWithTLVN", "true"},
             {"destination", "custom", copies.string() + "/"}}) {
        std::vector<std::string> arguments{"settings", "set"};
        arguments.insert(arguments.end(), change.begin(), change.end());
        auto result = tolvane(arguments);
        EXPECT_EQ(result.status, 0) << change[0] << ": " << result.err;
        // A successful set writes nothing to stdout.
        EXPECT_EQ(result.out, "");
    }
    auto values = stored();
    EXPECT_FALSE(values.boolForKey("deleteTemps"));
    EXPECT_TRUE(values.boolForKey("setup"));
    EXPECT_TRUE(values.boolForKey("openAtLogin"));
    EXPECT_TRUE(values.boolForKey("openLibsWithTLVN"));
    EXPECT_EQ(values.stringForKey("destination"), "custom");
    // The folder is stored under the empty key, without its trailing slash.
    EXPECT_EQ(values.stringForKey(""), copies.string());

    // The desktop integration ran first, so the registry knew Tolvane's entry and type.
    EXPECT_TRUE(std::filesystem::exists(session.dataHome() / "applications/io.tolvane.Tolvane.desktop"));
    EXPECT_EQ(queryDefault("application/x-fcpbundle"), "io.tolvane.Tolvane.desktop");
    const auto loginItem = session.configHome() / "autostart/io.tolvane.Tolvane.desktop";
    EXPECT_TRUE(std::filesystem::exists(loginItem));
    const auto serviceMenu = session.dataHome() / "kio/servicemenus/io.tolvane.Tolvane.desktop";
    EXPECT_TRUE(std::filesystem::exists(serviceMenu)) << "file managers offer libraries to Tolvane";

    // Turning the option off hands the type back to Final Cut Pro's entry and removes the service
    // menu.
    EXPECT_EQ(tolvane({"settings", "set", "openLibsWithTLVN", "false"}).status, 0);
    EXPECT_EQ(queryDefault("application/x-fcpbundle"), "com.apple.FinalCut.desktop");
    EXPECT_FALSE(std::filesystem::exists(serviceMenu));
    EXPECT_EQ(tolvane({"settings", "set", "openAtLogin", "0"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(loginItem));
    // Another destination keeps the custom folder.
    EXPECT_EQ(tolvane({"settings", "set", "destination", "original"}).status, 0);
    // A fresh read each time shows that switching destination rewrites only that key and leaves
    // the folder in place.
    EXPECT_EQ(stored().stringForKey("destination"), "original");
    EXPECT_EQ(stored().stringForKey(""), copies.string());
}

TEST_F(SettingsCommandTest, RefusesWhatMakesNoSenseAndChangesNothing)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each case must exit with status 2, and its message only has to appear somewhere in stderr,
    // so a case can quote just the telling part.
    const Case cases[] = {
        {{"settings", "set"}, "needs a key and a value"},
        {{"settings", "set", "deleteTemps"}, "needs a key and a value"},
        {{"settings", "set", "colour", "blue"}, "unknown setting \"colour\"; the settings are setup, openAtLogin"},
        {{"settings", "set", "", "/srv"}, "destination custom DIR"},
        {{"settings", "set", "customFolder", "/srv"}, "destination custom DIR"},
        {{"settings", "set", "NSConstraintBasedLayoutVisualizeMutuallyExclusiveConstraints", "true"}, "unknown setting"},
        {{"settings", "set", "deleteTemps", "maybe"}, "deleteTemps takes true or false, not \"maybe\""},
        {{"settings", "set", "deleteTemps", "true", "false"}, "too many arguments"},
        {{"settings", "set", "destination", "Videos"}, "destination takes original, videos or custom DIR"},
        {{"settings", "set", "destination", "videos", "/tmp"}, "too many arguments"},
        {{"settings", "set", "destination", "custom"}, "destination custom needs the folder"},
        {{"settings", "set", "destination", "custom", "/no/such/folder"}, "\"/no/such/folder\" is no folder"},
        {{"settings", "list"}, "takes no arguments here"},
    };
    for (const auto& c : cases) {
        auto result = tolvane(c.arguments);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Neither the preferences folder nor the applications folder exists afterwards, so no refused
    // command wrote anything, not even the desktop integration.
    EXPECT_FALSE(std::filesystem::exists(session.configHome() / "tolvane"));
    EXPECT_FALSE(std::filesystem::exists(session.dataHome() / "applications"));
}

TEST_F(SettingsCommandTest, AChangeThatCannotBeSavedLeavesTheSystemAsItWas)
{
    session.installApplication("com.apple.FinalCut", "application/x-fcpbundle;");
    std::filesystem::create_directories(store.parent_path());
    const auto loginItem = session.configHome() / "autostart/io.tolvane.Tolvane.desktop";
    const auto mimeapps = session.configHome() / "mimeapps.list";
    std::ofstream(mimeapps) << "[Default Applications]\ntext/plain=org.example.Editor.desktop\n";
    const std::string before = test::readFile(mimeapps);
    const auto binary = Subprocess::builtProgram("src/app/tolvane").string();
    // Only the preferences folder is read-only: the login items and the list of
    // default applications could be changed.
    auto status = test::runWithReadOnlyFolder(store.parent_path(), [&] {
        const struct {
            const char* key;
            const char* value;
            const char* message;
        } cases[] = {
            {"deleteTemps", "false", "deleteTemps could not be saved in"},
            {"openAtLogin", "true", "openAtLogin could not be saved in"},
            {"openLibsWithTLVN", "true", "openLibsWithTLVN could not be saved in"},
        };
        int failures = 0;
        for (const auto& c : cases) {
            auto result = Subprocess::run({binary, "settings", "set", c.key, c.value});
            // A failed save must exit with 1, apart from the 2 used for refused input.
            if (result.status != 1 || result.err.find(c.message) == std::string::npos) {
                std::fprintf(stderr, "%s: %d %s", c.key, result.status, result.err.c_str());
                ++failures;
            }
        }
        return failures;
    });
    // An empty result means the folder could not be made read-only, and the test is skipped.
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    // Nothing half-done is left behind: there is no store and no login item, and mimeapps.list is
    // byte for byte as before, even though their folders were writable.
    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_FALSE(std::filesystem::exists(loginItem));
    EXPECT_EQ(test::readFile(mimeapps), before);
}

TEST_F(SettingsCommandTest, ListingNeverMovesOrRewritesAFileItCannotUse)
{
    std::filesystem::create_directories(store.parent_path());
    // This plist breaks off before its closing tags, so it cannot be parsed.
    std::ofstream(store) << "<?xml version=\"1.0\"?><plist><dict><key>deleteTemps</key><false/>";
    const std::string before = test::readFile(store);
    auto listed = tolvane({"settings"});
    // The listing exits with 1 and names the unreadable file, yet it still prints what it can.
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.err.find(store.string() + " cannot be read or is unusable"), std::string::npos) << listed.err;
    // What the application reads while the file stays so: no copy is deleted.
    EXPECT_NE(listed.out.find("deleteTemps       false   (unknown: the file cannot be read)\n"), std::string::npos)
        << listed.out;
    EXPECT_EQ(test::readFile(store), before);
    // Only the original file remains in the folder, so listing made no backup and no replacement.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.parent_path()), {}), 1);
}

TEST_F(SettingsCommandTest, SaysSoWhenAChangeCannotBeKept)
{
    std::filesystem::create_directories(store.parent_path());
    std::filesystem::create_directories(session.configHome() / "autostart");
    const auto binary = Subprocess::builtProgram("src/app/tolvane").string();
    // The whole config home is read-only here, so the login item cannot be written either. The
    // openAtLogin failure must say that the login item was left unchanged.
    auto status = test::runWithReadOnlyFolder(session.configHome(), [&] {
        auto unsaved = Subprocess::run({binary, "settings", "set", "deleteTemps", "false"});
        auto refused = Subprocess::run({binary, "settings", "set", "openAtLogin", "true"});
        const bool ok = unsaved.status == 1 && unsaved.err.find("deleteTemps could not be saved in") != std::string::npos
            && refused.status == 1 && refused.err.find("the login item is left as it was") != std::string::npos;
        return ok ? 0 : 1;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    // Neither command managed to create the store.
    EXPECT_FALSE(std::filesystem::exists(store));
}

} // namespace
} // namespace tolvane
