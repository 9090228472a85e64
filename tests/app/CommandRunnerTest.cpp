#include "platform/BookmarkWriter.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListWriter.h"
#include "support/FileText.h"
#include "support/LibraryFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/SimulatedShare.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "support/VirtualDisplay.h"
#include "support/Eventually.h"
#include "support/Skip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

// A generous bound for "at once", on a loaded machine.
constexpr int kPromptlyMilliseconds = 5000;

std::vector<std::string> command(const std::vector<std::string>& arguments)
{
    std::vector<std::string> line{Subprocess::builtProgram("src/app/tolvane").string()};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

// The terminal's behaviour, in a home of the test's own, with no running application.
struct TerminalSession {
    TerminalSession() { fs::create_directories(session.configHome()); }

    ScopedXdgSession session;
    ScopedEnvironment display{"DISPLAY", nullptr};
    ScopedEnvironment wayland{"WAYLAND_DISPLAY", nullptr};
};

Subprocess::Finished runTolvane(const std::vector<std::string>& arguments)
{
    return Subprocess::run(command(arguments));
}

// Whether the process ends within kPromptlyMilliseconds; it is killed when not. Its end is
// watched through a descriptor of its own, which a reused process number cannot mislead.
bool endsPromptly(const Subprocess& process)
{
    const int ends = int(::syscall(SYS_pidfd_open, process.pid(), 0));
    if (ends < 0)
        return false;
    pollfd ended{ends, POLLIN, 0};
    const bool promptly = ::poll(&ended, 1, kPromptlyMilliseconds) == 1;
    if (!promptly)
        ::syscall(SYS_pidfd_send_signal, ends, SIGKILL, nullptr, 0);
    ::close(ends);
    return promptly;
}

} // namespace

TEST(CommandRunner, EveryCommandHelpsAndRefusesWhatItDoesNotKnowAlike)
{
    TerminalSession terminal;
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> missingOrSurplus;  // arguments that make no sense
    } commands[] = {
        {{"copy"}, {}},
        {{"status"}, {}},
        {{"recents"}, {"surplus"}},
        {{"settings"}, {"surplus"}},
        {{"settings", "set"}, {"openAtLogin"}},
    };
    const auto general = runTolvane({"--help"});
    EXPECT_EQ(general.status, 0);
    for (const auto& c : commands) {
        std::string name;
        for (const auto& word : c.words)
            name += (name.empty() ? "" : " ") + word;
        SCOPED_TRACE(name);
        EXPECT_NE(general.out.find("\n  " + name + " "), std::string::npos) << general.out;

        auto arguments = c.words;
        arguments.push_back("--help");
        const auto help = runTolvane(arguments);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("Usage: tolvane " + name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--help"), std::string::npos) << help.out;

        arguments = c.words;
        arguments.push_back("--bogus");
        const auto unknown = runTolvane(arguments);
        EXPECT_EQ(unknown.status, 2);
        EXPECT_EQ(unknown.err.rfind("tolvane " + name + ": Unknown option 'bogus'.\nUsage: tolvane " + name, 0), 0u)
            << unknown.err;

        arguments = c.words;
        arguments.insert(arguments.end(), c.missingOrSurplus.begin(), c.missingOrSurplus.end());
        const auto wrong = runTolvane(arguments);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_NE(wrong.err.find("\nUsage: tolvane " + name), std::string::npos) << wrong.err;
        EXPECT_TRUE(wrong.out.empty()) << wrong.out;
    }

    const auto version = runTolvane({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, runTolvane({"--version"}).out);
    EXPECT_EQ(version.out.rfind("tolvane ", 0), 0u) << version.out;
    EXPECT_EQ(runTolvane({"--bogus"}).status, 2);
    EXPECT_EQ(runTolvane({"--background", "Wedding.fcpbundle"}).status, 2);
}

// A first word that is neither a command nor a library's name is a mistake,
// told from the name alone: never handed to a running application.
TEST(CommandRunner, AMistypedCommandIsAnErrorWithASuggestion)
{
    TerminalSession terminal;
    const struct {
        const char* typed;
        const char* says;
    } cases[] = {
        {"stauts", "stauts is neither a command nor a Final Cut Pro library (did you mean status?)"},
        {"recnets", "(did you mean recents?)"},
        {"help", "(did you mean --help?)"},
        {"version", "(did you mean --version?)"},
        {"xyzzy", "xyzzy is neither a command nor a Final Cut Pro library; try: tolvane --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto finished = runTolvane({c.typed});
        EXPECT_EQ(finished.status, 2);
        EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
        EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 1) << finished.err;
    }
    // Names of libraries, and paths, are still libraries to open.
    const auto missing = runTolvane({"--no-gui", "Missing.fcpbundle"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Missing.fcpbundle: no such library"), std::string::npos) << missing.err;
    EXPECT_EQ(runTolvane({"--no-gui", "./stauts"}).status, 1);
}

// `tolvane COMMAND…` with its standard output going to `out`.
Subprocess redirected(const std::vector<std::string>& line, const fs::path& out)
{
    std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$@\" > \"$0\"", out.string()};
    shell.insert(shell.end(), line.begin(), line.end());
    return Subprocess(shell, {});
}

// Every route that may look at a library ends at once on Ctrl-C or SIGTERM,
// also while the library's share does not answer, and a list that holds such
// a library goes on showing the others.
TEST(CommandRunner, CommandsEndAtOnceWhileAShareDoesNotAnswer)
{
    TerminalSession terminal;
    const fs::path root = terminal.session.root();
    fs::create_directories(root / "served");
    fs::create_directories(root / "share");
    LibraryFixture::typical(root / "served" / "Wedding.fcpbundle");
    const auto other = LibraryFixture::typical(root / "Other.fcpbundle");
    std::string whyNot;
    auto share = SimulatedShare::mount(root / "served", root / "share", {}, whyNot);
    if (!share)
        TOLVANE_SKIP() << whyNot;
    const fs::path library = root / "share" / "Wedding.fcpbundle";
    std::optional<VirtualDisplay> display;
    if (fs::exists(VirtualDisplay::kXvfb))
        display.emplace();
    {
        ScopedEnvironment noDisplay("DISPLAY", nullptr);
        // Final Cut Pro lists the library among its recent ones, and the list is watched.
        PlistValue::Dictionary preferences;
        preferences["FFRecentLibraries"] =
            PlistValue::array({PlistValue::data(BookmarkWriter::bookmarkForPath(library.string())),
                               PlistValue::data(BookmarkWriter::bookmarkForPath(other.path().string()))});
        ASSERT_TRUE(PropertyListWriter::writeAtomically(terminal.session.configHome() / "com.apple.FinalCut.plist",
                                                        PlistValue::dictionary(std::move(preferences)),
                                                        PropertyListWriter::Format::Binary)
                        .ok());
        const fs::path out = root / "recents.out";
        auto watching = redirected(command({"recents", "--watch"}), out);
        ASSERT_TRUE(test::eventually([&] { return readFile(out).find("closed  Other.fcpbundle") != std::string::npos; }))
            << readFile(out);
        share->hang();
        // Another library of the list changes: the list is printed again.
        StandinProcess editor;
        editor.hold(other.path());
        EXPECT_TRUE(test::eventually([&] { return readFile(out).find("open    Other.fcpbundle") != std::string::npos; }))
            << readFile(out);
        watching.signal(SIGTERM);
        EXPECT_TRUE(endsPromptly(watching));
        EXPECT_EQ(watching.wait().status, 128 + SIGTERM);
    }

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool onDesktop;
    } cases[] = {
        {"open without a window", {library, "--no-gui"}, false},
        {"open on a desktop without a running application", {library}, true},
        {"status", {"status", library}, false},
        {"status --wait", {"status", "--wait", library}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onDesktop && !(display && display->ok())) {
            ADD_FAILURE() << "needs Xvfb";
            continue;
        }
        std::optional<ScopedEnvironment> noDisplay;
        if (!c.onDesktop)
            noDisplay.emplace("DISPLAY", nullptr);
        // Ctrl-C as a terminal's foreground job gets it, whatever this test inherited.
        auto line = command(c.arguments);
        line.insert(line.begin(), {"/usr/bin/env", "--default-signal=INT", "--"});
        const fs::path out = root / "out";
        auto running = redirected(line, out);
        // Stuck on the share, whichever call reached it first.
        ASSERT_TRUE(share->waitUntilACallIsHeld());
        running.signal(SIGINT);
        EXPECT_TRUE(endsPromptly(running));
        const auto finished = running.wait();
        EXPECT_EQ(finished.status, 128 + SIGINT) << finished.err;
        EXPECT_EQ(readFile(out).find("Opening"), std::string::npos) << readFile(out);
    }
    share->answer();
}
