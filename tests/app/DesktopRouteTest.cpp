#include "library/LibraryCopyJob.h"
#include "support/FileText.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

TEST(DesktopRouteTest, AHeldLibraryShowsItsDialogWhoseCopyIsMadeOpenedAndDeletedBeforeTheEnd)
{
    if (!fs::exists(VirtualDisplay::kXvfb) || !fs::exists(VirtualDisplay::kXdotool))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ScopedXdgSession session;
    fs::create_directories(session.root() / "runtime");
    fs::permissions(session.root() / "runtime", fs::perms::owner_all);
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", (session.root() / "runtime").c_str());
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "no X server could be started";

    auto library = LibraryFixture::typical(session.root() / "Projects" / "Wedding.fcpbundle");
    StandinProcess holder;
    holder.hold(library.path(), {.user = "jane", .host = "edit-bay"});
    // The editor opens the copy, keeps it past a tick of the deleter, and closes it.
    const auto report = session.root() / "editor-report";
    StandinProcess::installDesktopEntry(session.dataHome(), {"--hold-for", "3", "--report", report.string()});

    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string(), library.path().string()}, {});
    std::istringstream found(VirtualDisplay::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Wedding$"}));
    std::string window;
    ASSERT_TRUE(std::getline(found, window)) << "no window titled with the library's name";
    const auto shape = VirtualDisplay::windowGeometry(window);
    const int width = shape.width, height = shape.height;
    ASSERT_GT(width, 0);
    // The copy area fills the right two thirds of the bottom row.
    VirtualDisplay::xdotool({"mousemove", "--window", window, std::to_string(width * 3 / 4), std::to_string(height * 3 / 4), "click",
             "1"});

    const auto finished = tolvane.wait();
    EXPECT_EQ(finished.status, 0) << finished.err;
    const std::string editor = readFile(report);
    const auto copies = session.root() / "home" / "Videos" / LibraryCopyJob::copyFolderName();
    const auto copy = copies / ("Wedding " + LibraryCopyJob::copyFileNameSuffix() + ".fcpbundle");
    EXPECT_NE(editor.find("held " + copy.string()), std::string::npos) << editor;
    EXPECT_NE(editor.find("released"), std::string::npos) << editor;
    EXPECT_FALSE(fs::exists(copy)) << "the copy is deleted once the editor has closed it";
    EXPECT_TRUE(fs::exists(library / "Settings.plist")) << "the library itself is untouched";
}

TEST(DesktopRouteTest, WithoutAnAnsweringDisplayOrWithNoGuiTheTerminalAnswers)
{
    ScopedXdgSession session;
    auto held = LibraryFixture::typical(session.root() / "Held.fcpbundle");
    auto free = LibraryFixture::typical(session.root() / "Free.fcpbundle");
    StandinProcess holder;
    holder.hold(held.path(), {.user = "jane", .host = "edit-bay"});
    const auto report = session.root() / "editor-report";
    StandinProcess::installDesktopEntry(session.dataHome(), {"--hold-for", "0", "--report", report.string()});
    auto tolvane = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), Subprocess::builtProgram("src/app/tolvane").string());
        return Subprocess::run(arguments);
    };
    {
        // A display named but not there: never a crash in Qt's platform plugin.
        ScopedEnvironment dead("DISPLAY", ":189");
        ScopedEnvironment noWayland("WAYLAND_DISPLAY", nullptr);
        const auto finished = tolvane({held.path().string()});
        EXPECT_EQ(finished.status, 3) << finished.err;
        EXPECT_NE(finished.out.find("Held is open by jane on edit-bay"), std::string::npos) << finished.out;
    }
    if (!fs::exists(VirtualDisplay::kXvfb))
        GTEST_SKIP() << "needs Xvfb";
    VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const auto noGui = tolvane({"--no-gui", held.path().string()});
    EXPECT_EQ(noGui.status, 3) << noGui.err;
    EXPECT_NE(noGui.out.find("Held is open by jane on edit-bay"), std::string::npos) << noGui.out;

    // A free library goes to the editor and the process ends with no window.
    const auto handed = tolvane({free.path().string()});
    EXPECT_EQ(handed.status, 0) << handed.err;
    // The editor is started without waiting for it.
    for (int i = 0; i < 200 && readFile(report).find("held " + free.path().string()) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(readFile(report).find("held " + free.path().string()), std::string::npos);
}
