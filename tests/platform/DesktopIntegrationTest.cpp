#include "platform/DesktopIntegration.h"
#include "base/SystemLog.h"
#include "support/FileText.h"
#include "support/ReadOnlyFolder.h"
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
    std::map<std::filesystem::path, std::pair<ino_t, std::int64_t>> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (item.is_regular_file() && ::stat(item.path().c_str(), &status) == 0)
            files[item.path()] = {status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
    }
    return files;
}

class DesktopIntegrationTest : public testing::Test {
protected:
    test::ScopedXdgSession session;
    std::filesystem::path data = session.dataHome();
};

TEST_F(DesktopIntegrationTest, InstallsOnceAndThenLeavesEverythingAlone)
{
    DesktopIntegration integration("/opt/Tolvane Beta/tolvane", data);
    const auto before = snapshot(session.root());
    EXPECT_TRUE(integration.install());

    const std::string entry = readFile(data / "applications/io.tolvane.Tolvane.desktop");
    EXPECT_NE(entry.find("\nExec=\"/opt/Tolvane Beta/tolvane\" %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-fcpbundle;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=io.tolvane.Tolvane\n"), std::string::npos);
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

    const auto installed = snapshot(data);
    EXPECT_FALSE(integration.install());
    EXPECT_FALSE(DesktopIntegration("/opt/Tolvane Beta/tolvane", data).install());
    EXPECT_EQ(snapshot(data), installed);
}

TEST_F(DesktopIntegrationTest, AMovedExecutableRefreshesTheEntryButNotTheMimeDatabase)
{
    ASSERT_TRUE(DesktopIntegration("/usr/local/bin/tolvane", data).install());
    const auto mimeBefore = snapshot(data / "mime");

    EXPECT_TRUE(DesktopIntegration("/home/editor/bin/tolvane", data).install());
    EXPECT_NE(readFile(data / "applications/io.tolvane.Tolvane.desktop").find("\nExec=/home/editor/bin/tolvane %F\n"),
              std::string::npos);
    EXPECT_EQ(snapshot(data / "mime"), mimeBefore);
}

TEST_F(DesktopIntegrationTest, RebuildsACacheThatIsMissing)
{
    DesktopIntegration integration("/usr/bin/tolvane", data);
    ASSERT_TRUE(integration.install());
    std::filesystem::remove(data / "mime/mime.cache");
    EXPECT_FALSE(integration.install());
    EXPECT_TRUE(std::filesystem::exists(data / "mime/mime.cache"));
}

TEST_F(DesktopIntegrationTest, AFolderThatCannotBeWrittenIsLoggedAndSurvived)
{
    auto status = test::runWithReadOnlyFolder(data, [&] {
        ScopedLogCapture log;
        const bool changed = DesktopIntegration("/usr/bin/tolvane", data).install();
        return !changed && log.contains("Unable to install") ? 0 : 1;
    });
    if (!status)
        TOLVANE_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(data));
}

} // namespace
} // namespace tolvane
