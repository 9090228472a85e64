#include "platform/GioWorkspace.h"
#include "support/FileText.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

// GIO reads the XDG folders once per process; ctest runs every test in a
// process of its own, so this test owns them.
TEST(GioWorkspace, LaunchesTheDesktopEntryNamedAfterTheBundleIdentifierWithTheFile)
{
    TemporaryDirectory dir;
    ScopedEnvironment data("XDG_DATA_HOME", (dir.path() / "data").c_str());
    ScopedEnvironment dirs("XDG_DATA_DIRS", (dir.path() / "none").c_str());
    const auto received = dir.path() / "received";
    const auto script = dir.path() / "editor.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << received.string() << ".tmp' && mv '"
                          << received.string() << ".tmp' '" << received.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "data/applications");
    std::ofstream(dir.path() / "data/applications/com.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nExec=" << script.string() << " %f\n";

    GioWorkspace workspace;
    const auto library = dir.path() / "My Library.fcpbundle";
    std::filesystem::create_directory(library);
    EXPECT_FALSE(workspace.openPathWithApplication(library, "com.example.Missing"));
    ASSERT_TRUE(workspace.openPathWithApplication(library, "com.example.Editor"));

    // The launch does not wait for the application; wait for its answer here.
    for (int i = 0; i < 500 && !std::filesystem::exists(received); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(received), library.string());
}

TEST(GioWorkspace, FolderIconIsWrittenAsDirectoryFile)
{
    TemporaryDirectory dir;
    GioWorkspace workspace;
    EXPECT_TRUE(workspace.setFolderIcon(dir.path(), "Lib-ephemeral-icon512"));
    EXPECT_EQ(readFile(dir.path() / ".directory"), "[Desktop Entry]\nIcon=Lib-ephemeral-icon512\n");
}
