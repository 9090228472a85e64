/*
 * Exercises the settings that reach into the desktop: making the program the handler for library
 * packages in mimeapps.list, and adding or removing an XDG autostart entry. Each test runs in a
 * ScopedXdgSession with private config and data folders. Three applications are installed there
 * that accept both library types, and a PlistDefaults under that config folder serves as the
 * shared store. Results are checked through the saved preferences, the files written and the
 * desktop's own xdg-mime tool. Failures are forced with read-only folders or a tiny tmpfs in child
 * processes, and a test skips where that cannot be arranged.
 */
#include "settings/SystemIntegration.h"

#include "base/SystemLog.h"
#include "platform/DefaultApplications.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopIntegration.h"
#include "platform/LoginItems.h"
#include "platform/PlistDefaults.h"
#include "platform/XdgAutostart.h"
#include "settings/LaunchServicesWrapper.h"
#include "settings/PreferenceKeys.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tolvane {
using tolvane::test::readFile;

namespace {

// The type libraryContentType answers before the desktop integration is installed; once it is
// installed, the answer becomes application/x-fcpbundle.
constexpr const char* kType = "application/x-extension-fcpbundle";
constexpr const char* kTolvane = "io.tolvane.Tolvane.desktop";
constexpr const char* kFinalCut = "com.apple.FinalCut.desktop";


// Asks the desktop's own tool, not GIO in this process.
std::string queryDefault(const std::string& type)
{
    std::string answer;
    // Output spread over several reads is joined, and a failed popen leaves the answer empty.
    if (FILE* pipe = ::popen(("xdg-mime query default " + type + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            answer += buffer;
        ::pclose(pipe);
    }
    // Trailing newlines are stripped so the answer compares equal to a bare desktop file name.
    while (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return answer;
}

// The lines of a mimeapps.list that do not mention library packages.
std::string otherEntries(const std::string& list)
{
    std::istringstream in(list);
    std::string kept;
    // Comparing two lists with these lines removed shows whether toggling the option left every
    // unrelated section and entry as it was, whatever it did to the library entries.
    for (std::string line; std::getline(in, line);)
        if (line.find("fcpbundle") == std::string::npos)
            kept += line + "\n";
    return kept;
}

class SystemIntegrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        Defaults::setShared(defaults);
        DefaultApplications::setShared(nullptr);
        // The executable path contains a space, so the login item test can check that Exec and
        // TryExec quote it.
        LoginItems::setShared(std::make_shared<XdgAutostart>(session.configHome() / "autostart", "/opt/Tolvane Beta/tolvane"));
        // All three applications claim both library types, so which one becomes the default
        // depends on the code under test, not on which alone can open libraries.
        const std::string types = "application/x-fcpbundle;application/x-extension-fcpbundle;";
        session.installApplication("io.tolvane.Tolvane", types);
        session.installApplication("com.apple.FinalCut", types);
        session.installApplication("org.example.Other", types);
    }
    void TearDown() override
    {
        Defaults::setShared(nullptr);
        DefaultApplications::setShared(nullptr);
        LoginItems::setShared(nullptr);
    }

    test::ScopedXdgSession session;
    // These paths are declared after session, so configHome is ready when they are built.
    std::shared_ptr<PlistDefaults> defaults =
        std::make_shared<PlistDefaults>(session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist");
    std::filesystem::path mimeapps = session.configHome() / "mimeapps.list";
    std::filesystem::path loginItem = session.configHome() / "autostart" / "io.tolvane.Tolvane.desktop";
};

// GIO keeps the XDG folders of the first call for the life of the process;
// ctest runs each test in a process of its own.

TEST_F(SystemIntegrationTest, LibrariesGoToTolvaneAndBackToFinalCutWhateverWasDefaultBefore)
{
    // The list has entries in all three sections and a different previous default. This shows that
    // the option replaces that default, and that turning it off hands libraries to kFinalCut
    // rather than restoring org.example.Other.
    const std::string before = "[Default Applications]\n"
                               "text/plain=org.example.Editor.desktop\n"
                               "application/x-extension-fcpbundle=org.example.Other.desktop\n"
                               "\n"
                               "[Added Associations]\n"
                               "image/png=org.example.Viewer.desktop;\n"
                               "\n"
                               "[Removed Associations]\n"
                               "text/html=org.example.Browser.desktop;\n";
    std::ofstream(mimeapps) << before;
    // If the desktop tool did not read this session's list, none of the later checks would mean
    // anything, so this stops the test.
    ASSERT_EQ(queryDefault(kType), "org.example.Other.desktop");
    EXPECT_EQ(LaunchServicesWrapper::libraryContentType(), kType);

    EXPECT_TRUE(SystemIntegration::setWithOpenLibrariesWithTLVN(true));
    EXPECT_TRUE(defaults->boolForKey(PreferenceKeys::openLibsWithTLVN));
    EXPECT_EQ(queryDefault(kType), kTolvane);
    // The program's own view through DefaultApplications agrees with the desktop tool's.
    EXPECT_EQ(DefaultApplications::shared()->defaultApplication(kType), kTolvane);

    EXPECT_TRUE(SystemIntegration::setWithOpenLibrariesWithTLVN(false));
    EXPECT_FALSE(defaults->boolForKey(PreferenceKeys::openLibsWithTLVN));
    EXPECT_EQ(queryDefault(kType), kFinalCut);
    // Only lines naming the library type may differ; every other entry of the original list
    // survives the round trip.
    EXPECT_EQ(otherEntries(readFile(mimeapps)), otherEntries(before));
}

TEST_F(SystemIntegrationTest, AStartWithTheOptionAbsentGivesLibrariesToFinalCut)
{
    // No mimeapps.list yet: it is created.
    EXPECT_TRUE(LaunchServicesWrapper::registerDefaultHandler());
    // With the option never stored, registering hands libraries to kFinalCut and creates the list.
    EXPECT_EQ(queryDefault(kType), kFinalCut);
    defaults->setBool(true, PreferenceKeys::openLibsWithTLVN);
    // registerDefaultHandler follows the option stored at the time of the call, so the same call
    // now claims libraries for kTolvane.
    EXPECT_TRUE(LaunchServicesWrapper::registerDefaultHandler());
    EXPECT_EQ(queryDefault(kType), kTolvane);
}

TEST_F(SystemIntegrationTest, OnceIntegratedLibrariesHaveTheirOwnType)
{
    // Before GIO's first look at the MIME database, as at start. GIO accepts
    // only entries whose program exists.
    ASSERT_TRUE(DesktopIntegration(DesktopEntry::runningExecutable(), session.dataHome()).install());
    // After installation, libraryContentType names the more specific type, and the option is
    // applied to that type.
    EXPECT_EQ(LaunchServicesWrapper::libraryContentType(), "application/x-fcpbundle");
    EXPECT_TRUE(SystemIntegration::setWithOpenLibrariesWithTLVN(true));
    EXPECT_EQ(queryDefault("application/x-fcpbundle"), kTolvane);
    EXPECT_TRUE(SystemIntegration::setWithOpenLibrariesWithTLVN(false));
    EXPECT_EQ(queryDefault("application/x-fcpbundle"), kFinalCut);
}

TEST_F(SystemIntegrationTest, WhenTolvaneIsTheOnlyApplicationForLibrariesTheOptionOffWritesNothing)
{
    // As at the first start of an installed Tolvane, before the welcome is
    // answered: being the only application for libraries is the system's
    // choice, not a claim of ours, and there is nothing to take back.
    std::filesystem::remove(session.dataHome() / "applications" / kFinalCut);
    std::filesystem::remove(session.dataHome() / "applications" / "org.example.Other.desktop");
    ASSERT_TRUE(DesktopIntegration(DesktopEntry::runningExecutable(), session.dataHome()).install());
    // With the other two entries removed, the system itself picks kTolvane as the only candidate.
    ASSERT_EQ(DefaultApplications::shared()->defaultApplication(LaunchServicesWrapper::libraryContentType()), kTolvane);
    EXPECT_TRUE(LaunchServicesWrapper::registerDefaultHandler());
    // Registering with the option unset then has nothing to change, so mimeapps.list is never
    // created.
    EXPECT_FALSE(std::filesystem::exists(mimeapps));
}

TEST_F(SystemIntegrationTest, WithoutTheEditorsEntryTurningTheOptionOffTakesBackWhatTurningItOnSet)
{
    // Without kFinalCut's entry there is no editor to hand libraries back to, so turning the
    // option off has to remove kTolvane's line instead.
    std::filesystem::remove(session.dataHome() / "applications" / kFinalCut);
    std::ofstream(mimeapps) << "[Default Applications]\ntext/plain=org.example.Editor.desktop\n";
    ASSERT_TRUE(SystemIntegration::setWithOpenLibrariesWithTLVN(true));
    ASSERT_NE(readFile(mimeapps).find(kTolvane), std::string::npos);

    EXPECT_TRUE(SystemIntegration::setWithOpenLibrariesWithTLVN(false));
    EXPECT_FALSE(defaults->boolForKey(PreferenceKeys::openLibsWithTLVN));
    EXPECT_EQ(readFile(mimeapps).find(kTolvane), std::string::npos) << readFile(mimeapps);
    // The unrelated default written before the toggles must survive both of them.
    EXPECT_NE(readFile(mimeapps).find("text/plain=org.example.Editor.desktop\n"), std::string::npos);

    // A list the user made read-only is not replaced, and that is reported.
    ASSERT_TRUE(SystemIntegration::setWithOpenLibrariesWithTLVN(true));
    const std::string before = readFile(mimeapps);
    ::chmod(mimeapps.c_str(), 0444);
    // The log is captured so the refusal can be checked as reported, not only as a false answer.
    ScopedLogCapture log;
    EXPECT_FALSE(SystemIntegration::setWithOpenLibrariesWithTLVN(false));
    // The read-only list is left byte for byte as it was, with kTolvane still in it.
    EXPECT_EQ(readFile(mimeapps), before);
    EXPECT_TRUE(log.contains("read-only"));
}

TEST_F(SystemIntegrationTest, AListInAFolderThatCannotBeWrittenIsReportedNotLost)
{
    std::ofstream(mimeapps) << "[Default Applications]\ntext/plain=org.example.Editor.desktop\n";
    const std::string before = readFile(mimeapps);
    // The body runs in a child while configHome cannot be written; its true or false comes back as
    // exit status 1 or 0. An empty status means no read-only folder could be made here.
    auto status = test::runWithReadOnlyFolder(session.configHome(), [] {
        return LaunchServicesWrapper::registerDefaultHandler() ? 1 : 0;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    // Failing to save into an unwritable folder must still leave the existing list whole.
    EXPECT_EQ(readFile(mimeapps), before);
}

TEST_F(SystemIntegrationTest, TheLoginItemAppearsAndDisappears)
{
    EXPECT_TRUE(SystemIntegration::setWithOpenAtLogin(true));
    EXPECT_TRUE(defaults->boolForKey(PreferenceKeys::openAtLogin));
    const std::string entry = readFile(loginItem);
    // Exec quotes the path because of the space and adds --background; each find includes the
    // surrounding newlines so a whole line is matched.
    EXPECT_NE(entry.find("\nExec=\"/opt/Tolvane Beta/tolvane\" --background\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nTryExec=\"/opt/Tolvane Beta/tolvane\"\n"), std::string::npos) << entry;
    // It waits for the panel, so the tray is there when it starts.
    EXPECT_NE(entry.find("\nX-GNOME-Autostart-Delay="), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nX-KDE-autostart-after=panel\n"), std::string::npos) << entry;
    // An rfind starting at position 0 checks that the file begins with the group header.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);

    EXPECT_TRUE(SystemIntegration::setWithOpenAtLogin(false));
    EXPECT_FALSE(defaults->boolForKey(PreferenceKeys::openAtLogin));
    EXPECT_FALSE(std::filesystem::exists(loginItem));
    // Already gone counts as done.
    EXPECT_TRUE(SystemIntegration::setWithOpenAtLogin(false));
}

TEST_F(SystemIntegrationTest, ARefusedLoginItemLeavesThePreferenceAsItWas)
{
    const auto autostart = loginItem.parent_path();
    std::filesystem::create_directories(autostart);
    // Answers 0 only when the change was refused and the log mentions the login item; any other
    // outcome gives 1.
    auto refused = [&](bool enable) {
        return test::runWithReadOnlyFolder(autostart, [&] {
            ScopedLogCapture log;
            const bool accepted = SystemIntegration::setWithOpenAtLogin(enable).ok();
            return !accepted && log.contains("login item") ? 0 : 1;
        });
    };
    auto status = refused(true);
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    // storedValue on a fresh reader shows the key was never written to disk at all, not merely
    // that it reads false.
    EXPECT_FALSE(PlistDefaults(defaults->path()).storedValue(PreferenceKeys::openAtLogin));
    EXPECT_FALSE(std::filesystem::exists(loginItem));

    ASSERT_TRUE(SystemIntegration::setWithOpenAtLogin(true));
    // Refusing to remove the entry must likewise keep both the stored true and the entry file.
    EXPECT_EQ(refused(false), 0);
    EXPECT_TRUE(PlistDefaults(defaults->path()).boolForKey(PreferenceKeys::openAtLogin));
    EXPECT_TRUE(std::filesystem::exists(loginItem));
}

TEST_F(SystemIntegrationTest, NothingOfTheSystemChangesWhenThePreferencesCannotBeSaved)
{
    std::filesystem::create_directories(defaults->path().parent_path());
    // With the preferences folder read-only, both setters must fail with NotStored. The checks
    // after the child confirm that no login item and no mimeapps.list appeared.
    auto status = test::runWithReadOnlyFolder(defaults->path().parent_path(), [&] {
        const auto atLogin = SystemIntegration::setWithOpenAtLogin(true);
        const auto forLibraries = SystemIntegration::setWithOpenLibrariesWithTLVN(true);
        // A success, or a failure of any other kind, counts as wrong here; each distinct nonzero
        // return tells which check failed.
        if (atLogin || atLogin.error() != SystemIntegration::Failure::NotStored)
            return 1;
        if (forLibraries || forLibraries.error() != SystemIntegration::Failure::NotStored)
            return 2;
        // Not even in memory: the options menu goes on showing what the system does.
        if (defaults->boolForKey(PreferenceKeys::openAtLogin) || defaults->boolForKey(PreferenceKeys::openLibsWithTLVN))
            return 3;
        return 0;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(std::filesystem::exists(loginItem));
    EXPECT_FALSE(std::filesystem::exists(mimeapps));
}

TEST_F(SystemIntegrationTest, TheLoginItemIsPutBackWhenSavingTheChoiceFails)
{
    const auto folder = defaults->path().parent_path();
    std::filesystem::create_directories(folder);
    // The folder can be written, so the change goes ahead, but the disk is full.
    auto status = test::runOnSmallFileSystem(folder, "size=4k", [&] {
        if (!SystemIntegration::setWithOpenAtLogin(true) || !std::filesystem::exists(loginItem))
            return 1;
        std::ofstream(folder / "filler") << std::string(4096, 'x');
        // Turning the option off cannot be saved once the file system is full.
        const auto disabled = SystemIntegration::setWithOpenAtLogin(false);
        if (disabled || disabled.error() != SystemIntegration::Failure::NotStored)
            return 2;
        // After that failed save the entry exists and the preference still reads true, so the
        // desktop and the stored choice agree.
        if (!std::filesystem::exists(loginItem) || !defaults->boolForKey(PreferenceKeys::openAtLogin))
            return 3;
        // The test starts over with no entry and no preferences file, and fills the file system
        // again before enabling.
        std::filesystem::remove(loginItem);
        std::filesystem::remove(defaults->path());
        std::ofstream(folder / "filler2") << std::string(4096, 'x');
        // Enabling must then fail and leave no login item behind.
        if (SystemIntegration::setWithOpenAtLogin(true) || std::filesystem::exists(loginItem))
            return 4;
        return defaults->boolForKey(PreferenceKeys::openAtLogin) ? 5 : 0;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(*status, 0);
}

} // namespace
} // namespace tolvane
