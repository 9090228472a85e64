#include "TestApplication.h"
#include "base/Localized.h"
#include "library/LibraryCopyJob.h"
#include "support/Eventually.h"
#include "support/FakeNotificationService.h"
#include "support/FileText.h"
#include "support/LibraryFixture.h"
#include "support/PrivateSessionBus.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "support/VirtualDisplay.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

std::string xdotool(const std::vector<std::string>& arguments)
{
    return VirtualDisplay::xdotool(arguments);
}

// A desktop session of the test's own: folders, runtime folder and X server.
struct DesktopSession {
    DesktopSession()
    {
        fs::create_directories(session.root() / "runtime");
        fs::permissions(session.root() / "runtime", fs::perms::owner_all);
        runtime.emplace("XDG_RUNTIME_DIR", (session.root() / "runtime").c_str());
        display.emplace();
    }

    ScopedXdgSession session;
    std::optional<ScopedEnvironment> runtime;
    ScopedEnvironment platform{"QT_QPA_PLATFORM", "xcb"};
    std::optional<VirtualDisplay> display;
};

struct Window {
    std::string id;
    int width = 0;
    int height = 0;
};

// The visible window with this title, once it has appeared.
Window windowTitled(const std::string& title)
{
    Window window;
    std::istringstream found(xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}));
    if (!std::getline(found, window.id))
        return window;
    const auto geometry = VirtualDisplay::windowGeometry(window.id);
    window.width = geometry.width;
    window.height = geometry.height;
    return window;
}

// Clicks the copy area of the dialog titled `title`; answers whether there was one.
bool clickCopyArea(const std::string& title)
{
    const Window window = windowTitled(title);
    if (window.width <= 0)
        return false;
    // The copy area fills the right two thirds of the bottom row.
    xdotool({"mousemove", "--window", window.id, std::to_string(window.width * 3 / 4),
             std::to_string(window.height * 3 / 4), "click", "1"});
    return true;
}

// Whether the process has not ended yet (a zombie has).
bool stillRuns(const Subprocess& process)
{
    std::ifstream stat("/proc/" + std::to_string(process.pid()) + "/stat");
    std::string pid, command, state;
    stat >> pid >> command >> state;
    return stat && state != "Z";
}

fs::path copyOf(const ScopedXdgSession& session, const std::string& name)
{
    return session.root() / "home" / "Videos" / LibraryCopyJob::copyFolderName()
        / (name + " " + LibraryCopyJob::copyFileNameSuffix() + ".fcpbundle");
}

} // namespace

TEST(DesktopRouteTest, AHeldLibraryShowsItsDialogWhoseCopyIsMadeOpenedAndDeletedBeforeTheEnd)
{
    if (!fs::exists(VirtualDisplay::kXvfb) || !fs::exists(VirtualDisplay::kXdotool))
        TOLVANE_SKIP() << "needs Xvfb and xdotool";
    DesktopSession desktop;
    ASSERT_TRUE(desktop.display->ok()) << "no X server could be started";
    const ScopedXdgSession& session = desktop.session;

    auto library = LibraryFixture::typical(session.root() / "Projects" / "Wedding.fcpbundle");
    StandinProcess holder;
    holder.hold(library.path(), {.user = "jane", .host = "edit-bay"});
    // The editor opens the copy, keeps it past a tick of the deleter, and closes it.
    const auto report = session.root() / "editor-report";
    StandinProcess::installDesktopEntry(session.dataHome(), {"--hold-for", "3", "--report", report.string()});

    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string(), library.path().string()}, {});
    ASSERT_TRUE(clickCopyArea("Wedding")) << "no window titled with the library's name";

    // The deleter's removal of the copy is the route's last work.
    const auto finished = tolvane.wait();
    EXPECT_EQ(finished.status, 0) << finished.err;
    const std::string editor = readFile(report);
    const auto copy = copyOf(session, "Wedding");
    EXPECT_NE(editor.find("held " + copy.string()), std::string::npos) << editor;
    EXPECT_NE(editor.find("released"), std::string::npos) << editor;
    EXPECT_FALSE(fs::exists(copy)) << "the copy is deleted once the editor has closed it";
    EXPECT_TRUE(fs::exists(library / "Settings.plist")) << "the library itself is untouched";
}

// A desktop with a notification service of the test's own on a private bus,
// and a library held by someone else, whose editor reports what it opens.
class DesktopNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bus's signals reach this process through the program's one application.
        testApplication();
        if (!fs::exists(VirtualDisplay::kXvfb) || !fs::exists(VirtualDisplay::kXdotool))
            TOLVANE_SKIP() << "needs Xvfb and xdotool";
        bus.emplace();
        if (!bus->ok())
            TOLVANE_SKIP() << "no dbus-daemon to run a bus of the test's own";
        service.emplace(bus->address());
        ASSERT_TRUE(service->ok());
        sessionBus.emplace("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());
        desktop.emplace();
        ASSERT_TRUE(desktop->display->ok()) << "no X server could be started";
        const auto root = desktop->session.root();
        library.emplace(LibraryFixture::typical(root / "Projects" / "Wedding.fcpbundle"));
        holder.hold(library->path(), {.user = "jane", .host = "edit-bay"});
        report = root / "editor-report";
        StandinProcess::installDesktopEntry(desktop->session.dataHome(),
                                            {"--hold-for", "0", "--report", report.string()});
    }

    // Clicks the dialog's "Notify me when it is free"; answers whether the dialog closed.
    bool notifyWhenFree()
    {
        const Window window = windowTitled("Wedding");
        if (window.width <= 0)
            return false;
        // The link ends at the right inset of the top area, level with the last line of text.
        xdotool({"mousemove", "--window", window.id, std::to_string(window.width - 30), "38", "click", "1"});
        return eventually([&] { return xdotool({"search", "--onlyvisible", "--name", "^Wedding$"}).empty(); });
    }

    // Lets the library go and waits until the service has heard of it; then picks "Open".
    void releaseAndOpenFromTheNotice()
    {
        holder.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service->received().empty(); }, 30000));
        ASSERT_EQ(service->received().size(), 1u);
        EXPECT_NE(service->received()[0].summary.find("Wedding"), std::string::npos);
        service->invokeAction(service->received()[0].id, QStringLiteral("open"));
    }

    bool editorOpenedTheLibrary() const
    {
        return readFile(report).find("held " + library->path().string()) != std::string::npos;
    }

    std::optional<PrivateSessionBus> bus;
    std::optional<FakeNotificationService> service;
    std::optional<ScopedEnvironment> sessionBus;
    std::optional<DesktopSession> desktop;
    std::optional<LibraryFixture> library;
    StandinProcess holder;
    fs::path report;
};

// The dialog's "Notify me when it is free": the dialog closes, the process
// stays while the library is held, tells the desktop once it is free, and
// hands the library over when the user picks "Open" on the notice.
TEST_F(DesktopNoticeTest, NotifyMeWhenFreeKeepsTheProcessUntilTheNoticeIsAnswered)
{
    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string(), library->path().string()}, {});
    EXPECT_TRUE(notifyWhenFree()) << "the dialog closes";
    EXPECT_FALSE(fs::exists(report)) << "nothing is opened while the library is held";
    releaseAndOpenFromTheNotice();

    const auto finished = tolvane.wait();
    EXPECT_EQ(finished.status, 0) << finished.err;
    eventually([&] { return readFile(report).find("released") != std::string::npos; });
    EXPECT_TRUE(editorOpenedTheLibrary()) << readFile(report);
}

// A copy that the editor changed goes to the Trash instead, and the desktop is
// told. That notice is the route's last work: the process waits until the
// service has taken it, and ends then.
TEST_F(DesktopNoticeTest, TheNoticeOfAChangedCopyKeepsTheProcessUntilTheDesktopHasTakenIt)
{
    // The editor changes the copy, keeps it past a tick of the deleter, and closes it.
    StandinProcess::installDesktopEntry(desktop->session.dataHome(),
                                        {"--edit", "--hold-for", "3", "--report", report.string()});
    service->setHolding(true);
    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string(), library->path().string()}, {});
    ASSERT_TRUE(clickCopyArea("Wedding")) << "no window titled with the library's name";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->received().empty(); }, 60000)) << "the desktop was never told";
    EXPECT_EQ(service->received()[0].summary, Localized::text("notice.trashedTitle"));
    const auto copy = copyOf(desktop->session, "Wedding");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::is_empty(desktop->session.dataHome() / "Trash" / "files")) << "the changed copy is in the Trash";
    // A process that took the notice's sending for its end would be gone by now.
    QTest::qWait(500);
    EXPECT_TRUE(stillRuns(tolvane)) << "the route ended before the desktop took its notice";

    service->answerHeld();
    const auto finished = tolvane.wait();
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(service->received().size(), 1u);
    EXPECT_TRUE(fs::exists(library->path() / "Settings.plist")) << "the library itself is untouched";
}

// The long-running application (`tolvane` with no library) hands its notices to the desktop's
// service as the desktop route does: a library opened through it and watched until free is told.
TEST_F(DesktopNoticeTest, TheRunningApplicationSendsItsNoticesToTheDesktopToo)
{
    const auto tolvane = Subprocess::builtProgram("src/app/tolvane").string();
    Subprocess running({tolvane, "--background"}, {});
    // The library goes to the application once it listens, not to a second one.
    const auto socket = desktop->session.root() / "runtime" / "io.tolvane.Tolvane.socket";
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); })) << "the application never listened";
    // With no tray its window shows at every start; with no window manager either, the window
    // mapped last is on top, so the dialog must come after it to be clicked.
    ASSERT_TRUE(eventually([&] {
        return !xdotool({"search", "--onlyvisible", "--pid", std::to_string(running.pid())}).empty();
    })) << "the application's window never showed";
    const auto handed = Subprocess::run({tolvane, library->path().string()});
    EXPECT_EQ(handed.status, 0) << handed.err;
    EXPECT_TRUE(notifyWhenFree()) << "the dialog closes";
    releaseAndOpenFromTheNotice();

    // The action's signal must reach the application through the bus, which this loop serves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editorOpenedTheLibrary(); }, 30000)) << readFile(report);
    running.signal(SIGTERM);
    running.wait();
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
        TOLVANE_SKIP() << "needs Xvfb";
    VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const auto noGui = tolvane({"--no-gui", held.path().string()});
    EXPECT_EQ(noGui.status, 3) << noGui.err;
    EXPECT_NE(noGui.out.find("Held is open by jane on edit-bay"), std::string::npos) << noGui.out;

    // A free library goes to the editor and the process ends with no window.
    const auto handed = tolvane({free.path().string()});
    EXPECT_EQ(handed.status, 0) << handed.err;
    // The editor is started without waiting for it.
    eventually([&] { return readFile(report).find("held " + free.path().string()) != std::string::npos; });
    EXPECT_NE(readFile(report).find("held " + free.path().string()), std::string::npos);
}
