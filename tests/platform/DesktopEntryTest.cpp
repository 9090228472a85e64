#include "platform/DesktopEntry.h"

#include "support/Eventually.h"
#include "support/ScopedXdgSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace tolvane {
namespace {

TEST(DesktopEntryTest, PlainArgumentsStayAsTheyAre)
{
    EXPECT_EQ(DesktopEntry::execArgument("/usr/bin/tolvane"), "/usr/bin/tolvane");
    EXPECT_EQ(DesktopEntry::execArgument("/opt/My Apps/tolvane"), "\"/opt/My Apps/tolvane\"");
    EXPECT_EQ(DesktopEntry::execArgument(""), "\"\"");
    EXPECT_EQ(DesktopEntry::execArgument("/srv/100%"), "\"/srv/100%%\"");
}

// The desktop's own launcher reads the line back to the very same path. (GLib
// looks for the program before it expands "%%", so a path with "%" is left out.)
TEST(DesktopEntryTest, TheLauncherRunsAProgramWhosePathNeedsEscaping)
{
    // GIO makes its cache folder in the home.
    test::ScopedXdgSession session;
    const auto& folder = session.root();
    const auto odd = folder / "a \"quoted\" $HOME `x` back\\slash ;&|<>'(*)~#=";
    std::filesystem::create_directories(odd);
    const auto program = odd / "run me.sh";
    const auto ran = folder / "ran";
    std::ofstream(program) << "#!/bin/sh\ntouch '" << ran.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto entry = folder / "odd.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Odd\nExec="
                         << DesktopEntry::execArgument(program.string()) << "\n";

    const std::string command = "gio launch '" + entry.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The launch does not wait for the program.
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(ran); }));
}

} // namespace
} // namespace tolvane
