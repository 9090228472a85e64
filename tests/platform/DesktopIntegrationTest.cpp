/*
 * Installs Tolvane's desktop integration into a temporary XDG home and compares file snapshots to
 * see what each call writes, keeps or removes. snapshot() records each regular file's inode and
 * modification time, so equal snapshots mean no file was replaced or rewritten. The tests cover a
 * first install from a build tree, repeated installs that change nothing, a build moved elsewhere,
 * an installed copy taking over from a build tree, a full uninstall, a missing cache being
 * rebuilt, and a data folder that cannot be written.
 */
#include "platform/DesktopIntegration.h"
#include "platform/DesktopEntry.h"
#include "platform/XdgAutostart.h"
#include "base/SystemLog.h"
#include "support/FileText.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

namespace tolvane {
using tolvane::test::readFile;

namespace {


// Every file under a folder with what identifies its version on disk.
std::map<std::filesystem::path, std::pair<ino_t, std::int64_t>> snapshot(const std::filesystem::path& folder)
{
    // Inode and nanosecond modification time together reveal a file rewritten in place or replaced
    // by a new one; for example, 2 s and 5 ns give 2000000005.
    std::map<std::filesystem::path, std::pair<ino_t, std::int64_t>> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        // Only regular files that stat can read are listed; folders are left out.
        if (item.is_regular_file() && ::stat(item.path().c_str(), &status) == 0)
            files[item.path()] = {status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
    }
    return files;
}

class DesktopIntegrationTest : public testing::Test {
protected:
    test::ScopedXdgSession session;
    // Members are initialised in declaration order, so session exists before its folders are read.
    std::filesystem::path data = session.dataHome();
    std::filesystem::path config = session.configHome();
    // The launcher is a symlink inside the data folder that install points at the program.
    std::filesystem::path launcher = data / "tolvane/bin/tolvane";
};

TEST_F(DesktopIntegrationTest, InstallsOnceAndThenLeavesEverythingAlone)
{
    DesktopIntegration integration("/opt/Tolvane Beta/tolvane", data, config);
    const auto before = snapshot(session.root());
    EXPECT_TRUE(integration.install());

    // From a build tree the entry runs the launcher, which runs the build.
    const std::string entry = readFile(data / "applications/io.tolvane.Tolvane.desktop");
    const std::string program = DesktopEntry::execArgument(launcher.string());
    // The entry runs the launcher, quoted as a desktop entry needs, with %F so the desktop passes
    // the files to open.
    EXPECT_NE(entry.find("\nExec=" + program + " %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nTryExec=" + program + "\n"), std::string::npos) << entry;
    EXPECT_EQ(std::filesystem::read_symlink(launcher), "/opt/Tolvane Beta/tolvane");
    EXPECT_NE(entry.find("\nMimeType=application/x-fcpbundle;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=io.tolvane.Tolvane\n"), std::string::npos);
    // The .fcpbundle glob is registered for the type in the user's mime database.
    EXPECT_NE(readFile(data / "mime/globs2").find(":application/x-fcpbundle:*.fcpbundle"), std::string::npos);
    EXPECT_NE(readFile(data / "applications/mimeinfo.cache").find("application/x-fcpbundle=io.tolvane.Tolvane.desktop;"),
              std::string::npos);
    EXPECT_NE(readFile(data / "icons/hicolor/scalable/apps/io.tolvane.Tolvane.svg").find("<svg"), std::string::npos);
    EXPECT_NE(readFile(data / "icons/hicolor/scalable/mimetypes/application-x-fcpbundle.svg").find("<svg"),
              std::string::npos);
    EXPECT_NE(readFile(data / "icons/hicolor/scalable/places/Lib-ephemeral-icon512.svg").find("<svg"),
              std::string::npos);

    // Only the data folder was written.
    for (const auto& [path, version] : snapshot(session.root())) {
        if (!before.contains(path)) {
            EXPECT_EQ(path.string().rfind(data.string() + "/", 0), 0u) << path;
        }
    }

    // A second install, by the same object and by a fresh one, reports no change. Every data file
    // keeps its inode and modification time, so nothing was rewritten, not even with equal
    // content.
    const auto installed = snapshot(data);
    EXPECT_FALSE(integration.install());
    EXPECT_FALSE(DesktopIntegration("/opt/Tolvane Beta/tolvane", data, config).install());
    EXPECT_EQ(snapshot(data), installed);
}

TEST_F(DesktopIntegrationTest, AMovedBuildRepointsTheLauncherAndLeavesTheEntries)
{
    // Installed first from one build, with the login item turned on, to see what a second build
    // changes.
    ASSERT_TRUE(DesktopIntegration("/opt/build-a/tolvane", data, config).install());
    ASSERT_TRUE(XdgAutostart(config / "autostart", launcher).setEnabled(DesktopEntry::kLauncherId, true));
    const auto entries = snapshot(data / "applications");
    const auto mime = snapshot(data / "mime");
    const auto loginItem = snapshot(config / "autostart");

    // Returns true because the symlink changed, while every file snapshotted above keeps its inode
    // and modification time.
    EXPECT_TRUE(DesktopIntegration("/home/editor/build-b/tolvane", data, config).install());
    EXPECT_EQ(std::filesystem::read_symlink(launcher), "/home/editor/build-b/tolvane");
    EXPECT_EQ(snapshot(data / "applications"), entries);
    EXPECT_EQ(snapshot(data / "mime"), mime);
    EXPECT_EQ(snapshot(config / "autostart"), loginItem);
}

TEST_F(DesktopIntegrationTest, AnInstalledTolvaneWritesNoCopiesAndTakesBackABuildTreesOnes)
{
    // A prefix holding bin/tolvane and its desktop entry under share/applications stands for an
    // installed copy.
    const auto prefix = session.root() / "prefix";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share/applications");
    std::ofstream(prefix / "bin/tolvane") << "";
    std::ofstream(prefix / "share/applications/io.tolvane.Tolvane.desktop") << "[Desktop Entry]\n";
    // A login item from an older Tolvane, under the launcher's name.
    std::filesystem::create_directories(config / "autostart");
    std::ofstream(config / "autostart/io.tolvane.TLVNLauncher.desktop") << "[Desktop Entry]\nExec=/old/tolvane --background\n";
    // A build-tree install comes first, so the data folder holds copies for the installed program
    // to take back.
    ASSERT_TRUE(DesktopIntegration("/opt/build/tolvane", data, config).install());

    DesktopIntegration installed(prefix / "bin/tolvane", data, config);
    // Reports a change: the build tree's copies, the cache among them, are removed and only empty
    // folders are left. The old login item is replaced by one under the main id that runs the
    // installed program with --background.
    EXPECT_TRUE(installed.install());
    for (const auto& item : std::filesystem::recursive_directory_iterator(data))
        EXPECT_TRUE(item.is_directory()) << item.path();
    EXPECT_FALSE(std::filesystem::exists(data / "applications/mimeinfo.cache"));
    EXPECT_FALSE(std::filesystem::exists(config / "autostart/io.tolvane.TLVNLauncher.desktop"));
    const std::string loginItem = readFile(config / "autostart/io.tolvane.Tolvane.desktop");
    EXPECT_NE(loginItem.find("\nExec=" + (prefix / "bin/tolvane").string() + " --background\n"), std::string::npos)
        << loginItem;
    EXPECT_FALSE(installed.install());
}

TEST_F(DesktopIntegrationTest, UninstallingTakesAwayEverythingItWrote)
{
    const auto before = snapshot(session.root());
    // The file managers, and the tools that refresh the caches.
    test::ScopedEnvironment path("PATH", ((session.root() / "bin").string() + ":/usr/bin:/bin").c_str());
    std::filesystem::create_directories(session.root() / "bin");
    for (const char* manager : {"dolphin", "nemo", "nautilus", "caja"}) {
        std::ofstream(session.root() / "bin" / manager) << "#!/bin/sh\n";
        std::filesystem::permissions(session.root() / "bin" / manager, std::filesystem::perms::owner_all);
    }
    DesktopIntegration integration("/opt/build/tolvane", data, config);
    ASSERT_TRUE(integration.install());
    // File manager actions and a login item are set up as well, so uninstall has all of them to
    // take away.
    ASSERT_TRUE(integration.offerFileManagerActions(true));
    ASSERT_TRUE(XdgAutostart(config / "autostart", launcher).setEnabled(DesktopEntry::kLauncherId, true));

    EXPECT_TRUE(integration.uninstall());
    // After uninstall, every file left outside the stub folder and the state folder must have
    // existed before the install.
    for (const auto& item : std::filesystem::recursive_directory_iterator(session.root())) {
        // The log is the uninstall command's to remove, with the other folders of Tolvane's own.
        const auto path = item.path().string();
        if (!item.is_directory() && !path.starts_with((session.root() / "bin").string())
            && !path.starts_with((session.root() / "state").string()))
            EXPECT_TRUE(before.contains(item.path())) << item.path();
    }
    EXPECT_FALSE(std::filesystem::is_symlink(launcher));
    // A second uninstall finds nothing to remove and reports no change.
    EXPECT_FALSE(integration.uninstall());
}

TEST_F(DesktopIntegrationTest, RebuildsACacheThatIsMissing)
{
    DesktopIntegration integration("/opt/build/tolvane", data, config);
    ASSERT_TRUE(integration.install());
    std::filesystem::remove(data / "mime/mime.cache");
    // Reports no change, yet the missing mime cache is made again.
    EXPECT_FALSE(integration.install());
    EXPECT_TRUE(std::filesystem::exists(data / "mime/mime.cache"));
}

TEST_F(DesktopIntegrationTest, AFolderThatCannotBeWrittenIsLoggedAndSurvived)
{
    // runWithReadOnlyFolder gives no status when the folder cannot be made read-only. The lambda
    // returns 0 only when install reports no change and the log holds the failure.
    auto status = test::runWithReadOnlyFolder(data, [&] {
        ScopedLogCapture log;
        const bool changed = DesktopIntegration("/opt/build/tolvane", data, config).install();
        return !changed && log.contains("Unable to install") ? 0 : 1;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    // Nothing was written into the read-only data folder.
    EXPECT_TRUE(std::filesystem::is_empty(data));
}

} // namespace
} // namespace tolvane
