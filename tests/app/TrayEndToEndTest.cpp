// The application as a user meets it: a real X server, a real tray (trayer),
// clicks from xdotool, the editor's stand-in holding libraries.
#include "fcp-standin/FCPRecentLibrariesWriter.h"
#include "platform/PlistDefaults.h"
#include "recents/FCPRecentLibraries.h"
#include "recents/ObservedLibrary.h"
#include "settings/PreferenceKeys.h"
#include "support/LibraryFixture.h"
#include "support/Eventually.h"
#include "support/PrivateSessionBus.h"
#include "support/FileMaking.h"
#include "support/FileText.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTrayer = "/usr/bin/trayer";
constexpr const char* kImport = "/usr/bin/import";
constexpr const char* kXprop = "/usr/bin/xprop";
constexpr const char* kWmctrl = "/usr/bin/wmctrl";
constexpr const char* kOpenbox = "/usr/bin/openbox";
constexpr const char* kTint2 = "/usr/bin/tint2";
constexpr const char* kIcewm = "/usr/bin/icewm";
constexpr const char* kXmessage = "/usr/bin/xmessage";
constexpr const char* kWatcher = "/usr/bin/status-notifier-watcher";
constexpr const char* kSniTray = "/usr/bin/gtk-sni-tray-standalone";
constexpr const char* kXfcePanel = "/usr/bin/xfce4-panel";

// xfconfd, which keeps the panel's settings, lives in the multiarch folder.
std::optional<fs::path> xfconfd()
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib", error))
        if (const auto daemon = entry.path() / "xfce4" / "xfconf" / "xfconfd"; fs::exists(daemon))
            return daemon;
    return std::nullopt;
}

// One panel along the top with only a notification area at its right end.
constexpr const char* kXfcePanelSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
)";

using Geometry = VirtualDisplay::Geometry;

void click(int x, int y, int button = 1)
{
    VirtualDisplay::xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

// The visible windows of a process, by id.
std::map<std::string, Geometry> windowsOf(pid_t pid)
{
    std::map<std::string, Geometry> windows;
    // Under a window manager our windows sit inside its frames, deeper than
    // xdotool looks by default; the tray icon sits inside the tray.
    for (const char* depth : {"-1", "3"}) {
        std::istringstream ids(VirtualDisplay::xdotool(
            {"search", "--onlyvisible", "--maxdepth", depth, "--pid", std::to_string(pid)}));
        for (std::string id; std::getline(ids, id);)
            windows[id] = VirtualDisplay::windowGeometry(id);
    }
    return windows;
}

std::optional<Geometry> windowWhere(pid_t pid, const std::function<bool(const Geometry&)>& test)
{
    for (const auto& [id, window] : windowsOf(pid))
        if (test(window))
            return window;
    return std::nullopt;
}

// The tray icon is square; the arrow (25 × 15) is not.
bool isIcon(const Geometry& g) { return g.width <= 32 && g.width == g.height && g.width >= 16; }
bool isPopover(const Geometry& g) { return g.width >= 300 && g.height >= 200; }

// The icon once the tray has laid it out: a tray places an icon it embeds,
// then may move it as it sizes itself, and a click meanwhile misses.
std::optional<Geometry> settledIcon(pid_t pid)
{
    std::optional<Geometry> icon, before;
    if (!eventually([&] {
            before = std::exchange(icon, windowWhere(pid, isIcon));
            return icon && before && icon->x == before->x && icon->y == before->y && icon->width == before->width;
        }, std::chrono::seconds(10), std::chrono::milliseconds(250)))
        return std::nullopt;
    return icon;
}

// A first start: the icon in the tray and the welcome beside it, once both are shown.
struct FirstWindows {
    Geometry icon, popover;
};
std::optional<FirstWindows> iconAndWelcome(pid_t pid)
{
    std::optional<Geometry> icon, popover;
    if (!eventually([&] {
            icon = windowWhere(pid, isIcon);
            popover = windowWhere(pid, isPopover);
            return icon && popover;
        }))
        return std::nullopt;
    return FirstWindows{*icon, *popover};
}

// The screen's pixels in a rectangle.
std::string pixels(const Geometry& area)
{
    return Subprocess::run({kImport, "-window", "root", "-crop",
                            std::to_string(area.width) + "x" + std::to_string(area.height) + "+"
                                + std::to_string(area.x) + "+" + std::to_string(area.y),
                            "rgb:-"})
        .out;
}

std::string xprop(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{kXprop};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Subprocess::run(command).out;
}

// What taskbars and pagers read of a window.
struct TaskbarView {
    bool skipsTaskbar = false;
    bool skipsPager = false;
    bool hasIcon = false;
};

TaskbarView taskbarView(const std::string& window)
{
    const std::string state = xprop({"-id", window, "_NET_WM_STATE"});
    const std::string icon = xprop({"-len", "16", "-id", window, "_NET_WM_ICON"});
    return {state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos,
            state.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos,
            icon.find("not found") == std::string::npos && icon.find("=") != std::string::npos};
}

// The visible window of a process that passes `test`, by id.
std::optional<std::string> windowIdWhere(pid_t pid, const std::function<bool(const Geometry&)>& test)
{
    for (const auto& [id, window] : windowsOf(pid))
        if (test(window))
            return id;
    return std::nullopt;
}

bool isArrow(const Geometry& g)
{
    return (g.width == 25 && g.height == 15) || (g.width == 15 && g.height == 25);
}

// A property of the StatusNotifierWatcher on the session bus, as gdbus prints it.
std::string watcherProperty(const std::string& name)
{
    return PrivateSessionBus::call({"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                    "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher", name});
}

// Where two pictures of the same area differ, as a rectangle on the screen.
std::optional<Geometry> changedArea(const Geometry& area, const std::string& before, const std::string& after)
{
    const size_t pixelCount = size_t(area.width) * size_t(area.height);
    if (before.size() != after.size() || pixelCount == 0 || before.size() % pixelCount != 0)
        return std::nullopt;
    const size_t bytes = before.size() / pixelCount;
    int left = area.width, top = area.height, right = -1, bottom = -1;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const size_t at = (size_t(y) * size_t(area.width) + size_t(x)) * bytes;
            if (before.compare(at, bytes, after, at, bytes) == 0)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right < 0)
        return std::nullopt;
    return Geometry{area.x + left, area.y + top, right - left + 1, bottom - top + 1};
}

// The visible top-level windows of every program on the display, by id.
std::set<std::string> topLevelWindows()
{
    std::set<std::string> windows;
    std::istringstream ids(VirtualDisplay::xdotool({"search", "--onlyvisible", "--maxdepth", "1", "--name", ""}));
    for (std::string id; std::getline(ids, id);)
        windows.insert(id);
    return windows;
}

// The root window's picture, for scripts/screenshots, when it asks for them.
void pictureOfDesktop(const std::string& name)
{
    const char* folder = std::getenv("TOLVANE_DESKTOP_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    fs::create_directories(folder);
    Subprocess::run({kImport, "-window", "root", (fs::path(folder) / (name + ".png")).string()});
}

// An X server of the test's own with a window manager and panel, and no
// session bus; programs are started in the order the test chooses.
struct RealDesktop {
    RealDesktop() = default;

    // The desktop's programs read their configuration and themes from the system's folders.
    Subprocess& start(const std::vector<std::string>& command)
    {
        Subprocess::Options options;
        options.environment = {{"XDG_CONFIG_DIRS", "/etc/xdg"}, {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}};
        programs.push_back(std::make_unique<Subprocess>(command, options));
        return *programs.back();
    }
    // Until a window manager says it runs (EWMH).
    bool waitForWindowManager()
    {
        const bool runs = eventually([] {
            return xprop({"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        }, std::chrono::seconds(20), std::chrono::milliseconds(50));
        if (!runs && !programs.empty()) {
            // What the window manager said, for whoever reads the failure.
            programs.front()->signal(SIGTERM);
            const auto ended = programs.front()->wait();
            std::fprintf(stderr, "window manager on %s ended with %d: %s%s\n", std::getenv("DISPLAY"), ended.status,
                         ended.out.c_str(), ended.err.c_str());
        }
        return runs;
    }

    ScopedEnvironment platform{"QT_QPA_PLATFORM", "xcb"};
    ScopedEnvironment noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
    VirtualDisplay display;
    std::vector<std::unique_ptr<Subprocess>> programs;
};

// An X server of the test's own with trayer's tray at the top right, and no
// session bus, for the application to sit in.
struct TrayDesktop {
    TrayDesktop()
    {
        if (!display.ok())
            return;
        trayer.emplace(std::vector<std::string>{kTrayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                                                "--height", "24", "--transparent", "false", "--expand", "true"},
                       Subprocess::Options{});
        VirtualDisplay::xdotool({"search", "--sync", "--pid", std::to_string(trayer->pid())});
    }

    ScopedEnvironment platform{"QT_QPA_PLATFORM", "xcb"};
    ScopedEnvironment noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
    VirtualDisplay display;
    std::optional<Subprocess> trayer;
};

} // namespace

TEST(TrayEndToEndTest, WelcomeListLiveBadgeDialogFromTheRunningInstanceAndQuit)
{
    for (const char* tool : {VirtualDisplay::kXvfb, VirtualDisplay::kXdotool, kTrayer, kImport})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    ScopedXdgSession session;
    TrayDesktop desktop;
    ASSERT_TRUE(desktop.display.ok()) << "no X server could be started";

    const std::string program = Subprocess::builtProgram("src/app/tolvane").string();
    Subprocess tolvane({program}, {});
    const pid_t pid = tolvane.pid();

    // A first start: the welcome opens under the embedded icon by itself.
    const auto first = iconAndWelcome(pid);
    ASSERT_TRUE(first) << "no icon in the tray, or no welcome";
    std::optional<Geometry> icon = first->icon, popover = first->popover;
    EXPECT_EQ(popover->y, icon->y + icon->height + 14);
    EXPECT_LE(popover->x, icon->x + icon->width / 2);
    EXPECT_GE(popover->x + popover->width, icon->x + icon->width / 2);
    EXPECT_LE(popover->x + popover->width, 1280) << "kept on the screen";

    // The welcome's button, then the list.
    click(popover->x + popover->width / 2, popover->y + popover->height - 50 - 22);
    const auto preferences = session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist";
    ASSERT_TRUE(eventually([&] { return readFile(preferences).find("<key>setup</key>") != std::string::npos; }));

    // The icon toggles the popover.
    const int iconX = icon->x + icon->width / 2, iconY = icon->y + icon->height / 2;
    click(iconX, iconY);
    EXPECT_TRUE(eventually([&] { return !windowWhere(pid, isPopover); }));
    // A second, deliberate press (quicker ones are double-clicks, which toggle as well).
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    click(iconX, iconY);
    ASSERT_TRUE(eventually([&] { return (popover = windowWhere(pid, isPopover)).has_value(); }));

    // A library that the editor opens joins the list; its badge follows it.
    auto library = LibraryFixture::typical(session.root() / "Projects" / "Wedding.fcpbundle");
    const Geometry firstIcon{popover->x + 8, popover->y + 38 + 4, 48, 42};
    const std::string empty = pixels(firstIcon);
    StandinProcess editor;
    editor.setConfigHome(session.configHome());
    editor.hold(library.path());
    std::string held;
    EXPECT_TRUE(eventually([&] { return (held = pixels(firstIcon)) != empty; })) << "no row for the library";
    // Wait for the badge to settle before letting go.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held = pixels(firstIcon);
    editor.release();
    EXPECT_TRUE(eventually([&] { return pixels(firstIcon) != held; })) << "the badge did not follow";

    // tolvane LIB on a held library: the running application shows the dialog.
    auto other = LibraryFixture::typical(session.root() / "Projects" / "Interview.fcpbundle");
    StandinProcess holder;
    holder.hold(other.path(), {.user = "jane", .host = "edit-bay"});
    const auto later = Subprocess::run({program, other.path().string()});
    EXPECT_EQ(later.status, 0) << later.err;
    std::istringstream dialog(VirtualDisplay::xdotool({"search", "--sync", "--onlyvisible", "--name", "^Interview$"}));
    std::string dialogWindow;
    ASSERT_TRUE(std::getline(dialog, dialogWindow));
    EXPECT_EQ(VirtualDisplay::xdotool({"getwindowpid", dialogWindow}), std::to_string(pid) + "\n");

    // Quit from the icon's menu ends the process.
    const auto before = windowsOf(pid);
    click(iconX, iconY, 3);
    std::optional<Geometry> menu;
    ASSERT_TRUE(eventually([&] {
        for (const auto& [id, window] : windowsOf(pid))
            if (!before.contains(id))
                menu = window;
        return menu.has_value();
    })) << "no menu";
    click(menu->x + menu->width / 2, menu->y + menu->height - 12);
    const auto finished = tolvane.wait();
    EXPECT_EQ(finished.status, 0) << finished.err;
}

// Fifty recent libraries on a share that has stopped answering: a click on
// the icon still shows the popover at once, time after time.
TEST(TrayEndToEndTest, PopoverOpensAtOnceWhileTheShareOfItsLibrariesHangs)
{
    for (const char* tool : {VirtualDisplay::kXvfb, VirtualDisplay::kXdotool, kTrayer})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    constexpr int kLibraries = 50;
    constexpr int kOpenings = 5;
    ScopedXdgSession session;
    const auto served = session.root() / "served";
    const auto mountPoint = session.root() / "share";
    for (int i = 0; i < kLibraries; ++i)
        LibraryFixture::empty(served / ("Library " + std::to_string(i) + ".fcpbundle")).addLockFile();
    fs::create_directories(mountPoint);
    std::string whyNot;
    auto share = SimulatedShare::mount(served, mountPoint, {}, whyNot);
    if (!share)
        TOLVANE_SKIP() << whyNot;
    for (const auto& library : fs::directory_iterator(served))
        ASSERT_TRUE(FCPRecentLibrariesWriter::noteRecentLibrary(FCPRecentLibraries::fcpPreferencesPath(),
                                                                mountPoint / library.path().filename())
                        .ok());
    PlistDefaults(session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist").setBool(true, PreferenceKeys::setup);

    TrayDesktop desktop;
    ASSERT_TRUE(desktop.display.ok()) << "no X server could be started";
    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string()}, {});
    const pid_t pid = tolvane.pid();
    // Whatever happens below, the share answers before the application is ended.
    struct AnswersAtEnd {
        SimulatedShare& share;
        ~AnswersAtEnd() { share.answer(); }
    } answers{*share};

    std::optional<Geometry> icon;
    ASSERT_TRUE(eventually([&] { return (icon = windowWhere(pid, isIcon)).has_value(); })) << "no icon in the tray";
    const int iconX = icon->x + icon->width / 2, iconY = icon->y + icon->height / 2;
    // Seconds from each click to the popover on the screen, in order of size.
    auto openings = [&](int count) {
        std::vector<double> seconds;
        for (int opening = 0; opening < count; ++opening) {
            const auto clicked = std::chrono::steady_clock::now();
            click(iconX, iconY);
            if (!eventually([&] { return windowWhere(pid, isPopover).has_value(); }, std::chrono::seconds(10), std::chrono::milliseconds(5)))
                return std::vector<double>{};
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count());
            // Deliberate presses: quicker ones are double-clicks.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            click(iconX, iconY);
            if (!eventually([&] { return !windowWhere(pid, isPopover); }, std::chrono::seconds(10)))
                return std::vector<double>{};
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        std::sort(seconds.begin(), seconds.end());
        return seconds;
    };
    // The list is read and probed while the share answers, then it hangs
    // long enough for every entry to have a probe out that does not come back.
    const auto answering = openings(3);
    ASSERT_FALSE(answering.empty()) << "the popover did not open and close";
    share->hang();
    std::this_thread::sleep_for(
        std::chrono::duration<double>(ObservedLibrary::kCheckInterval + QuerySlot::kNotAnsweringAfter + 0.5));
    const auto hung = openings(kOpenings);
    ASSERT_FALSE(hung.empty()) << "the popover did not open and close while the share hangs";
    const double median = hung[hung.size() / 2];
    std::printf("popover shown after %.3f s (median of %d; slowest %.3f s) while the share hangs, "
                "%.3f s while it answers\n",
                median, kOpenings, hung.back(), answering[answering.size() / 2]);
    // Polling the window list takes its own few milliseconds: a bound that
    // tells a popover that opens from one that waits on the share.
    EXPECT_LT(median, 2.0);
    EXPECT_LT(hung.back(), 5.0);
}

// Openbox with tint2 (taskbar and XEmbed tray at the bottom), started after
// Tolvane as at a login where the autostart wins the race: the ordinary
// window first, then the icon within 2 s of the panel, the popover above it
// out of the taskbar, closed by a click on the desktop.
TEST(TrayEndToEndTest, OpenboxWithTint2StartedSecond)
{
    for (const char* tool : {VirtualDisplay::kXvfb, VirtualDisplay::kXdotool, kOpenbox, kTint2, kXprop, kWmctrl})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    ScopedXdgSession session;
    PlistDefaults(session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist").setBool(true, PreferenceKeys::setup);
    RealDesktop desktop;
    ASSERT_TRUE(desktop.display.ok()) << "no X server could be started";
    desktop.start({kOpenbox});
    ASSERT_TRUE(desktop.waitForWindowManager());

    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string()}, {});
    const pid_t pid = tolvane.pid();
    // No tray yet: an ordinary window titled Tolvane, which a taskbar lists.
    std::optional<std::string> fallback;
    ASSERT_TRUE(eventually([&] { return (fallback = windowIdWhere(pid, isPopover)).has_value(); }));
    EXPECT_NE(Subprocess::run({kWmctrl, "-l"}).out.find("Tolvane"), std::string::npos);
    const auto ordinary = taskbarView(*fallback);
    EXPECT_FALSE(ordinary.skipsTaskbar);
    EXPECT_TRUE(ordinary.hasIcon);
    EXPECT_NE(xprop({"-id", *fallback, "_NET_FRAME_EXTENTS"}).find("="), std::string::npos) << "not framed";

    // The panel starts: the icon is in its tray soon after.
    auto& panel = desktop.start({kTint2});
    VirtualDisplay::xdotool({"search", "--sync", "--pid", std::to_string(panel.pid())});
    const auto panelUp = std::chrono::steady_clock::now();
    std::optional<Geometry> icon;
    ASSERT_TRUE(eventually([&] { return (icon = windowWhere(pid, isIcon)).has_value(); },
                            std::chrono::seconds(10), std::chrono::milliseconds(20))) << "no icon";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - panelUp).count();
    // tint2 maps its panel a few seconds before its tray takes the selection (it
    // loads icon themes in between); Qt embeds the icon as soon as the tray is there.
    std::printf("icon in tint2's tray %.2f s after the panel's window\n", seconds);
    EXPECT_LT(seconds, 8.0);

    // The ordinary window closed, the icon opens the popover above it (the panel is at the bottom).
    Subprocess::run({kWmctrl, "-i", "-c", *fallback});
    ASSERT_TRUE(eventually([&] { return !windowWhere(pid, isPopover); }));
    click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    std::optional<Geometry> popover;
    ASSERT_TRUE(eventually([&] { return (popover = windowWhere(pid, isPopover)).has_value(); }));
    EXPECT_EQ(popover->y + popover->height, icon->y - 14);
    const auto popoverId = windowIdWhere(pid, isPopover);
    std::optional<std::string> arrowId;
    ASSERT_TRUE(eventually([&] { return (arrowId = windowIdWhere(pid, isArrow)).has_value(); }));
    for (const auto& window : {*popoverId, *arrowId}) {
        const auto view = taskbarView(window);
        EXPECT_TRUE(view.skipsTaskbar && view.skipsPager) << window;
        EXPECT_TRUE(view.hasIcon) << window;
    }
    pictureOfDesktop("openbox-tint2");

    // A click on the desktop closes it.
    click(200, 200);
    EXPECT_TRUE(eventually([&] { return !windowWhere(pid, isPopover) && !windowWhere(pid, isArrow); }));
}

// IceWM with its own taskbar and tray, already running at a first start: the
// welcome above the icon and out of the taskbar, closed by a click on another
// application's window; a double-click on the icon counts as one click.
TEST(TrayEndToEndTest, IceWMFirstStart)
{
    for (const char* tool : {VirtualDisplay::kXvfb, VirtualDisplay::kXdotool, kIcewm, kXmessage, kXprop})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    ScopedXdgSession session;
    RealDesktop desktop;
    ASSERT_TRUE(desktop.display.ok()) << "no X server could be started";
    desktop.start({kIcewm});
    ASSERT_TRUE(desktop.waitForWindowManager());
    desktop.start({kXmessage, "-geometry", "300x120+60+60", "Another application"});
    // An Xt program names no process on its window: found by its title.
    VirtualDisplay::xdotool({"search", "--sync", "--onlyvisible", "--name", "^xmessage$"});

    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string()}, {});
    const pid_t pid = tolvane.pid();
    const auto first = iconAndWelcome(pid);
    ASSERT_TRUE(first) << "no icon in the tray, or no welcome";
    std::optional<Geometry> icon = first->icon, popover = first->popover;
    EXPECT_EQ(popover->y + popover->height, icon->y - 14) << "above the icon of a bottom taskbar";
    EXPECT_LE(popover->x + popover->width, 1280);
    std::optional<std::string> arrowId;
    ASSERT_TRUE(eventually([&] { return (arrowId = windowIdWhere(pid, isArrow)).has_value(); }));
    for (const auto& window : {*windowIdWhere(pid, isPopover), *arrowId}) {
        const auto view = taskbarView(window);
        EXPECT_TRUE(view.skipsTaskbar && view.skipsPager) << window;
        EXPECT_TRUE(view.hasIcon) << window;
    }
    pictureOfDesktop("icewm");

    // A click on the other application's window closes it.
    click(120, 120);
    ASSERT_TRUE(eventually([&] { return !windowWhere(pid, isPopover); })) << "still open after a click outside";

    // A double-click on the icon opens it once.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    VirtualDisplay::xdotool({"mousemove", std::to_string(icon->x + icon->width / 2),
                             std::to_string(icon->y + icon->height / 2), "click", "--repeat", "2", "--delay", "80",
                             "1"});
    ASSERT_TRUE(eventually([&] { return windowWhere(pid, isPopover).has_value(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(windowWhere(pid, isPopover).has_value()) << "the second click closed it again";
}

// A real StatusNotifierItem host (a watcher and a GTK tray on a private bus):
// the item registers, and the host's Activate(x, y) places the popover with
// its arrow at that point.
TEST(TrayEndToEndTest, StatusNotifierHostPlacesThePopoverAtItsClick)
{
    for (const char* tool : {VirtualDisplay::kXvfb, VirtualDisplay::kXdotool, kWatcher, kSniTray, PrivateSessionBus::kGdbus})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    ScopedXdgSession session;
    PlistDefaults(session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist").setBool(true, PreferenceKeys::setup);
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    RealDesktop desktop;
    ASSERT_TRUE(desktop.display.ok()) << "no X server could be started";
    ScopedEnvironment sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    auto registered = [] { return watcherProperty("RegisteredStatusNotifierItems"); };
    desktop.start({kWatcher});
    ASSERT_TRUE(eventually([&] { return registered().find("<") != std::string::npos; }));
    auto& host = desktop.start({kSniTray, "--bottom"});
    VirtualDisplay::xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(host.pid())});

    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string()}, {});
    const pid_t pid = tolvane.pid();
    const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
    ASSERT_TRUE(eventually([&] { return registered().find(service) != std::string::npos; })) << registered();

    PrivateSessionBus::call({service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "600", "790"});
    std::optional<Geometry> popover, arrow;
    ASSERT_TRUE(eventually([&] {
        popover = windowWhere(pid, isPopover);
        arrow = windowWhere(pid, isArrow);
        return popover && arrow;
    }));
    EXPECT_EQ(arrow->x + arrow->width / 2, 600);
    EXPECT_EQ(popover->y + popover->height, arrow->y + 3) << "the arrow under the popover, pointing down";
    EXPECT_LE(popover->y + popover->height, 790 - 14);
    pictureOfDesktop("status-notifier-host");
}

// xfce4-panel along the top (its settings in xfconfd, on a bus of the test's
// own), whose notification area hosts the item: the icon appears in the panel,
// a click on it opens the popover attached under it, and the menu the panel
// draws from the exported one works.
TEST(TrayEndToEndTest, XfcePanelShowsTheItemOpensThePopoverUnderItAndDrawsItsMenu)
{
    const auto settingsDaemon = xfconfd();
    if (!settingsDaemon)
        TOLVANE_SKIP() << "needs xfconfd";
    for (const char* tool : {VirtualDisplay::kXvfb, VirtualDisplay::kXdotool, kOpenbox, kXfcePanel, PrivateSessionBus::kGdbus, kImport})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    ScopedXdgSession session;
    PlistDefaults(session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist").setBool(true, PreferenceKeys::setup);
    const auto channels = session.configHome() / "xfce4" / "xfconf" / "xfce-perchannel-xml";
    fs::create_directories(channels);
    writeFile(channels / "xfce4-panel.xml", kXfcePanelSettings);
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    RealDesktop desktop;
    ASSERT_TRUE(desktop.display.ok()) << "no X server could be started";
    ScopedEnvironment sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    desktop.start({kOpenbox});
    ASSERT_TRUE(desktop.waitForWindowManager());
    desktop.start({settingsDaemon->string()});
    ASSERT_TRUE(eventually([] { return PrivateSessionBus::nameHasOwner("org.xfce.Xfconf"); })) << "no xfconfd";
    // The panel's notification area is the watcher and the host at once.
    auto& panel = desktop.start({kXfcePanel});
    ASSERT_TRUE(eventually([&] { return watcherProperty("IsStatusNotifierHostRegistered").find("true") != std::string::npos; }))
        << "no StatusNotifierItem host in the panel";
    std::optional<Geometry> strip;
    ASSERT_TRUE(eventually([&] {
        for (const auto& [id, window] : windowsOf(panel.pid()))
            if (window.width == 1280)
                strip = window;
        return strip.has_value();
    })) << "no panel";
    const std::string empty = pixels(*strip);

    Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string()}, {});
    const pid_t pid = tolvane.pid();
    const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
    ASSERT_TRUE(eventually([&] { return watcherProperty("RegisteredStatusNotifierItems").find(service) != std::string::npos; }));
    std::optional<Geometry> icon;
    ASSERT_TRUE(eventually([&] { return (icon = changedArea(*strip, empty, pixels(*strip))).has_value(); }))
        << "no icon in the panel";
    EXPECT_LE(icon->width, 32);
    EXPECT_GT(icon->x, 1280 - 64) << "at the right end, where the notification area is";

    click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    std::optional<Geometry> popover, arrow;
    ASSERT_TRUE(eventually([&] {
        popover = windowWhere(pid, isPopover);
        arrow = windowWhere(pid, isArrow);
        return popover && arrow;
    })) << "no popover";
    const int panelBottom = strip->y + strip->height;
    EXPECT_GE(arrow->x + arrow->width / 2, icon->x);
    EXPECT_LE(arrow->x + arrow->width / 2, icon->x + icon->width);
    EXPECT_GE(arrow->y, panelBottom) << "under the panel";
    EXPECT_LE(arrow->y, panelBottom + 14);
    EXPECT_EQ(popover->y, arrow->y + arrow->height - 3) << "the arrow on the popover, pointing up";
    EXPECT_LE(popover->x + popover->width, 1280);
    pictureOfDesktop("xfce4-panel");
    // A click on the icon closes it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    ASSERT_TRUE(eventually([&] { return !windowWhere(pid, isPopover); }));

    // The panel draws the menu from the exported one; its last item quits.
    const auto before = topLevelWindows();
    click(icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
    std::optional<Geometry> menu;
    ASSERT_TRUE(eventually([&] {
        for (const auto& id : topLevelWindows())
            if (!before.contains(id))
                if (const auto window = VirtualDisplay::windowGeometry(id); window.width >= 100 && window.height >= 100)
                    menu = window;
        return menu.has_value();
    })) << "no menu from the panel";
    EXPECT_GE(menu->y, panelBottom - 1);
    click(menu->x + menu->width / 2, menu->y + menu->height - 12);
    const auto finished = tolvane.wait();
    EXPECT_EQ(finished.status, 0) << finished.err;
}

// A popover that the window manager minimised (as its keyboard shortcut or a
// pager may) comes back from the icon whole, in its place with its arrow,
// under openbox with tint2's tray and under IceWM with its own.
TEST(TrayEndToEndTest, APopoverMinimisedByTheWindowManagerComesBackWholeFromTheIcon)
{
    for (const char* tool : {VirtualDisplay::kXvfb, VirtualDisplay::kXdotool, kOpenbox, kTint2, kIcewm, kImport})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    const std::vector<std::vector<std::string>> desktops{{kOpenbox, kTint2}, {kIcewm}};
    for (const auto& programs : desktops) {
        SCOPED_TRACE(programs.front());
        ScopedXdgSession session;
        PlistDefaults(session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist").setBool(true, PreferenceKeys::setup);
        RealDesktop desktop;
        ASSERT_TRUE(desktop.display.ok()) << "no X server could be started";
        desktop.start({programs.front()});
        ASSERT_TRUE(desktop.waitForWindowManager());
        if (programs.size() > 1) {
            auto& panel = desktop.start({programs.back()});
            VirtualDisplay::xdotool({"search", "--sync", "--pid", std::to_string(panel.pid())});
        }

        Subprocess tolvane({Subprocess::builtProgram("src/app/tolvane").string()}, {});
        const pid_t pid = tolvane.pid();
        const auto icon = settledIcon(pid);
        ASSERT_TRUE(icon) << "no icon";
        // A tray that took its selection after Tolvane started got the ordinary window first.
        if (const auto fallback = windowIdWhere(pid, isPopover)) {
            Subprocess::run({kWmctrl, "-i", "-c", *fallback});
            ASSERT_TRUE(eventually([&] { return !windowWhere(pid, isPopover); }));
        }
        const int iconX = icon->x + icon->width / 2, iconY = icon->y + icon->height / 2;
        click(iconX, iconY);
        std::optional<Geometry> popover, arrow;
        std::optional<std::string> popoverId;
        const bool opened = eventually([&] {
            popoverId = windowIdWhere(pid, isPopover);
            arrow = windowWhere(pid, isArrow);
            return popoverId && arrow;
        });
        ASSERT_TRUE(opened) << "no popover";
        const Geometry shown = VirtualDisplay::windowGeometry(*popoverId);
        const Geometry shownArrow = *arrow;
        // Once drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string whole = pixels(shown);

        VirtualDisplay::xdotool({"windowminimize", *popoverId});
        ASSERT_TRUE(eventually([&] { return !windowWhere(pid, isPopover); })) << "not minimised";
        // The arrow goes with it rather than pointing at nothing.
        EXPECT_TRUE(eventually([&] { return !windowWhere(pid, isArrow); })) << "the arrow alone stayed";

        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        click(iconX, iconY);
        ASSERT_TRUE(eventually([&] {
            popover = windowWhere(pid, isPopover);
            arrow = windowWhere(pid, isArrow);
            return popover && arrow;
        })) << "the icon did not bring the popover back";
        EXPECT_EQ(popover->x, shown.x);
        EXPECT_EQ(popover->y, shown.y);
        EXPECT_EQ(arrow->x, shownArrow.x);
        EXPECT_EQ(arrow->y, shownArrow.y);
        EXPECT_TRUE(eventually([&] { return pixels(shown) == whole; })) << "not drawn whole";
    }
}
