#include "platform/GioWorkspace.h"
#include "support/Eventually.h"
#include "support/RecordingAlerts.h"
#include "support/FileText.h"
#include "support/ReportFifo.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/StandinProcess.h"
#include "support/TemporaryDirectory.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Installs in `dataHome` the desktop entry `id` of a program that writes the
// argument it gets for `code` (%f, %u) to `received`, all at once.
void installRecordingApplication(const std::filesystem::path& dataHome, const std::string& id, const char* code,
                                 const std::string& extraKeys, const std::filesystem::path& received)
{
    const auto script = received.parent_path() / (id + ".sh");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << received.string() << ".tmp' && mv '"
                          << received.string() << ".tmp' '" << received.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dataHome / "applications");
    std::ofstream(dataHome / "applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << id << "\n" << extraKeys << "Exec=" << script.string() << " "
        << code << "\n";
}

} // namespace

// GIO reads the XDG folders once per process; ctest runs every test in a
// process of its own, so this test owns them.
TEST(GioWorkspace, LaunchesTheDesktopEntryNamedAfterTheBundleIdentifierWithTheFile)
{
    // GIO makes its cache folder in the home.
    ScopedXdgSession session;
    const auto received = session.root() / "received";
    installRecordingApplication(session.dataHome(), "com.example.Editor", "%f", "", received);

    GioWorkspace workspace;
    const auto library = session.root() / "My Library.fcpbundle";
    std::filesystem::create_directory(library);
    EXPECT_FALSE(workspace.openPathWithApplication(library, "com.example.Missing"));
    ASSERT_TRUE(workspace.openPathWithApplication(library, "com.example.Editor"));

    // The launch does not wait for the application; wait for its answer here.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(received); }));
    EXPECT_EQ(readFile(received), library.string());
}

// Without a file manager service, the folder that holds the library is opened
// by its URI, which must name that very folder whatever the bytes of its name.
TEST(GioWorkspace, RevealNamesAFolderWhoseNameIsNotUtf8ByItsBytes)
{
    TemporaryDirectory dir;
    ScopedEnvironment data("XDG_DATA_HOME", (dir.path() / "data").c_str());
    ScopedEnvironment dirs("XDG_DATA_DIRS", (dir.path() / "none").c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str());
    const auto received = dir.path() / "received";
    installRecordingApplication(dir.path() / "data", "com.example.Files", "%u", "MimeType=inode/directory;\n", received);
    std::filesystem::create_directories(dir.path() / "config");
    std::ofstream(dir.path() / "config/mimeapps.list")
        << "[Default Applications]\ninode/directory=com.example.Files.desktop\n";

    const auto folder = dir.path() / "Montr\xe9" "al \xff";
    const auto library = folder / "Wedding.fcpbundle";
    std::filesystem::create_directories(library);
    ASSERT_TRUE(GioWorkspace().revealInFileManager(library));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(received); }));
    // GIO hands a local file to a %u application as its URI or as its path.
    const auto given = readFile(received);
    if (given.starts_with("/")) {
        EXPECT_EQ(std::filesystem::path(given), folder);
        return;
    }
    char* named = g_filename_from_uri(given.c_str(), nullptr, nullptr);
    ASSERT_NE(named, nullptr) << given;
    EXPECT_EQ(std::filesystem::path(named), folder);
    g_free(named);
}

TEST(GioWorkspace, FolderIconIsWrittenAsDirectoryFile)
{
    TemporaryDirectory dir;
    GioWorkspace workspace;
    EXPECT_TRUE(workspace.setFolderIcon(dir.path(), "Lib-ephemeral-icon512"));
    EXPECT_EQ(readFile(dir.path() / ".directory"), "[Desktop Entry]\nIcon=Lib-ephemeral-icon512\n");
}

// What a terminal does to the process that launched the editor must not
// reach the editor: Ctrl-C goes to the terminal's foreground process group,
// and `tolvane copy … | tail -1` ends only when every writer of the pipe has
// closed it.
TEST(GioWorkspace, TheEditorRunsInASessionOfItsOwnWithoutOurStreams)
{
    ScopedXdgSession session;
    const auto library = session.root() / "Wedding.fcpbundle";
    std::filesystem::create_directory(library);
    ReportFifo report(session.root() / "report");
    StandinProcess::installDesktopEntry(session.dataHome(), {"--report", report.path().string()});

    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    const int saved[] = {::dup(0), ::dup(1), ::dup(2)};
    ::dup2(pipe[0], 0);
    ::dup2(pipe[1], 1);
    ::dup2(pipe[1], 2);
    GioWorkspace workspace;
    const bool launched = workspace.openPathWithApplication(library, "com.apple.FinalCut");
    for (int fd = 0; fd < 3; ++fd) {
        ::dup2(saved[fd], fd);
        ::close(saved[fd]);
    }
    ::close(pipe[1]);
    ASSERT_TRUE(launched);

    const pid_t editor = std::stoi(report.waitForLine("pid ").substr(4));
    report.waitForLine("ready");
    EXPECT_EQ(::getsid(editor), editor);
    EXPECT_NE(::getsid(editor), ::getsid(0));
    EXPECT_NE(::getpgid(editor), ::getpgrp());
    for (int fd = 0; fd < 3; ++fd) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(editor) + "/fd/" + std::to_string(fd), error);
        EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
    }
    // No writer is left while the editor runs: a reader of our output sees its end.
    char byte;
    EXPECT_EQ(::read(pipe[0], &byte, 1), 0);
    ::close(pipe[0]);

    ::kill(editor, SIGTERM);
    report.waitForLine("released");
}

namespace {

// A session whose bus cannot be reached, so no file manager answers; with a
// folder application when `folderApplication` is set.
struct NoFileManager {
    explicit NoFileManager(bool folderApplication)
    {
        std::filesystem::create_directories(dir.path() / "data/applications");
        std::filesystem::create_directories(dir.path() / "config");
        folder = dir.path() / "Projects";
        std::filesystem::create_directories(folder);
        if (!folderApplication)
            return;
        const auto script = dir.path() / "files.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << received.string() << ".tmp' && mv '"
                              << received.string() << ".tmp' '" << received.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream(dir.path() / "data/applications/org.example.Files.desktop")
            << "[Desktop Entry]\nType=Application\nName=Files\nMimeType=inode/directory;\nExec=" << script.string()
            << " %f\n";
        std::ofstream(dir.path() / "config/mimeapps.list")
            << "[Default Applications]\ninode/directory=org.example.Files.desktop\n";
    }
    ~NoFileManager() { Alerts::setShared(nullptr); }

    TemporaryDirectory dir;
    ScopedEnvironment data{"XDG_DATA_HOME", (dir.path() / "data").c_str()};
    ScopedEnvironment config{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};
    ScopedEnvironment dirs{"XDG_DATA_DIRS", (dir.path() / "none").c_str()};
    ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", (dir.path() / "none").c_str()};
    ScopedEnvironment bus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str()};
    std::filesystem::path folder;
    std::filesystem::path received = dir.path() / "received";
    std::shared_ptr<RecordingAlerts> alerts = [] {
        auto recording = std::make_shared<RecordingAlerts>();
        Alerts::setShared(recording);
        return recording;
    }();
};

} // namespace

TEST(GioWorkspace, WithoutAFileManagerRevealOpensTheFolderWithItsApplication)
{
    NoFileManager session(true);
    EXPECT_TRUE(GioWorkspace().revealInFileManager(session.folder / "Wedding.fcpbundle"));
    for (int i = 0; i < 500 && !std::filesystem::exists(session.received); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(session.received), session.folder.string());
    EXPECT_TRUE(session.alerts->warnings().empty());
}

TEST(GioWorkspace, WithoutAFileManagerOrAFolderApplicationRevealSaysWhy)
{
    NoFileManager session(false);
    EXPECT_FALSE(GioWorkspace().revealInFileManager(session.folder / "Wedding.fcpbundle"));
    const auto warnings = session.alerts->warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].message.find(session.folder.string()), std::string::npos) << warnings[0].message;
    EXPECT_FALSE(warnings[0].informative.empty());
}
