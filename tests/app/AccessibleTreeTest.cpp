// What a screen reader finds in the running application: the tree of
// accessible objects that Qt publishes on the accessibility bus (AT-SPI),
// read by an assistive client of its own (pyatspi), for the popover with a
// few libraries and for the library dialog.
#include "fcp-standin/FCPRecentLibrariesWriter.h"
#include "platform/PlistDefaults.h"
#include "recents/FCPRecentLibraries.h"
#include "settings/PreferenceKeys.h"
#include "support/Eventually.h"
#include "support/JsonOutput.h"
#include "support/LibraryFixture.h"
#include "support/PrivateSessionBus.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <set>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// The roles that tell a screen reader how a control is used.
const std::set<std::string> kControlRoles{"push button", "toggle button", "check box", "radio button",
                                          "link", "list", "list item", "menu item", "check menu item",
                                          "combo box", "entry", "text", "spin button", "slider",
                                          "scroll bar", "page tab"};

struct Accessible {
    std::string window, role, name;
    bool showing = false, focusable = false;
    std::vector<std::string> actions;

    // What a user can reach with the keyboard or act on through a screen reader, and the
    // lists whose rows are such.
    bool isControl() const
    {
        if (!showing)
            return false;
        return focusable || role == "list"
            || std::any_of(actions.begin(), actions.end(), [](const std::string& a) { return a != "SetFocus"; });
    }
};

std::vector<Accessible> accessibleTree()
{
    const auto dumped = Subprocess::run(
        {kPython, (fs::path(TOLVANE_SOURCE_DIR) / "tests" / "scripts" / "accessible_tree.py").string(), "Tolvane"});
    std::vector<Accessible> tree;
    // 3: the application is not on the bus yet, or a window changed while it was read.
    EXPECT_TRUE(dumped.status == 0 || dumped.status == 3) << dumped.err;
    if (dumped.status != 0)
        return tree;
    for (const auto& value : parsedArray(dumped.out)) {
        const QJsonObject object = value.toObject();
        Accessible node{field(object, "window").toString().toStdString(), field(object, "role").toString().toStdString(),
                        field(object, "name").toString().toStdString(), field(object, "showing").toBool(),
                        field(object, "focusable").toBool(), {}};
        for (const auto& action : field(object, "actions").toArray())
            node.actions.push_back(action.toString().toStdString());
        tree.push_back(std::move(node));
    }
    return tree;
}

std::vector<Accessible> controlsIn(const std::vector<Accessible>& tree, const std::string& window)
{
    std::vector<Accessible> controls;
    for (const auto& node : tree)
        if (node.window == window && node.isControl())
            controls.push_back(node);
    return controls;
}

size_t countOf(const std::vector<Accessible>& controls, const std::string& role)
{
    return size_t(std::count_if(controls.begin(), controls.end(), [&](const Accessible& a) { return a.role == role; }));
}

// Every control says what it is and what it is called.
void expectNamedWithFittingRoles(const std::vector<Accessible>& controls)
{
    for (const auto& control : controls) {
        SCOPED_TRACE(control.window + ": [" + control.role + "] \"" + control.name + "\"");
        EXPECT_FALSE(control.name.empty()) << "a control without a name";
        EXPECT_TRUE(kControlRoles.contains(control.role)) << "a control in a role that says nothing of its use";
    }
}

// The tree as a reader would list it, for failure messages.
std::string described(const std::vector<Accessible>& tree)
{
    std::string text;
    for (const auto& node : tree)
        text += node.window + ": [" + node.role + "] \"" + node.name + "\"" + (node.showing ? "" : " hidden")
            + (node.focusable ? " focusable" : "") + "\n";
    return text;
}

} // namespace

TEST(AccessibleTreeTest, EveryControlOfThePopoverAndTheDialogHasANameAndARole)
{
    for (const char* tool : {VirtualDisplay::kXvfb, kPython, kBusLauncher, PrivateSessionBus::kGdbus})
        if (!fs::exists(tool))
            TOLVANE_SKIP() << "needs " << tool;
    if (Subprocess::run({kPython, "-c", "import pyatspi"}).status != 0)
        TOLVANE_SKIP() << "needs python3-pyatspi";

    ScopedXdgSession session;
    PlistDefaults(session.configHome() / "tolvane" / "io.tolvane.Tolvane.plist").setBool(true, PreferenceKeys::setup);
    const std::vector<std::string> names{"Wedding", "Interview", "Trailer"};
    for (const auto& name : names) {
        const auto library = LibraryFixture::typical(session.root() / "Projects" / (name + ".fcpbundle"));
        ASSERT_TRUE(FCPRecentLibrariesWriter::noteRecentLibrary(FCPRecentLibraries::fcpPreferencesPath(),
                                                                library.path())
                        .ok());
    }
    StandinProcess holder;
    holder.hold(session.root() / "Projects" / "Interview.fcpbundle", {.user = "jane", .host = "edit-bay"});

    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    ScopedEnvironment sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    ScopedEnvironment platform{"QT_QPA_PLATFORM", "xcb"};
    ScopedEnvironment accessibility{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"};
    VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "no X server could be started";
    // The accessibility bus, which the application and the reader find through the session bus;
    // its launcher reads the desktop's settings schemas from the system's folders.
    Subprocess launcher({kBusLauncher}, {.environment = {{"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}}});
    // Asked to end, it ends the bus it started; killed, it would leave it running.
    struct EndsItsBus {
        Subprocess& launcher;
        ~EndsItsBus()
        {
            launcher.signal(SIGTERM);
            launcher.wait();
        }
    } endsItsBus{launcher};
    ASSERT_TRUE(eventually([] { return PrivateSessionBus::nameHasOwner("org.a11y.Bus"); })) << "no accessibility bus";

    // No tray here: the popover shows as an ordinary window at start.
    const std::string program = Subprocess::builtProgram("src/app/tolvane").string();
    Subprocess tolvane({program});
    std::vector<Accessible> tree;
    ASSERT_TRUE(eventually([&] {
        tree = accessibleTree();
        return countOf(controlsIn(tree, "Tolvane"), "list item") == names.size();
    })) << "no popover with a row for each library on the accessibility bus\n"
                 << described(tree);
    const auto popover = controlsIn(tree, "Tolvane");
    expectNamedWithFittingRoles(popover);
    EXPECT_EQ(countOf(popover, "list"), 1u);
    for (const auto& name : names)
        EXPECT_TRUE(std::any_of(popover.begin(), popover.end(), [&](const Accessible& a) {
            return a.role == "list item" && a.name.find(name) != std::string::npos;
        })) << name;

    // The running application opens the dialog for the held library.
    const auto later = Subprocess::run({program, (session.root() / "Projects" / "Interview.fcpbundle").string()});
    EXPECT_EQ(later.status, 0) << later.err;
    ASSERT_TRUE(eventually([&] {
        tree = accessibleTree();
        return countOf(controlsIn(tree, "Interview"), "link") == 1;
    })) << "no dialog with its link on the accessibility bus\n"
                 << described(tree);
    const auto dialog = controlsIn(tree, "Interview");
    expectNamedWithFittingRoles(dialog);
    EXPECT_GE(countOf(dialog, "push button"), 2u) << "the dialog's areas";
}
