#include "app/TerminalWidth.h"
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
#include <sstream>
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

// Whatever the language and the line breaks of its string table, no line of a
// help is wider than a terminal of 80 columns.
TEST(CommandRunner, EveryHelpFitsAnEightyColumnTerminalInEveryLanguage)
{
    TerminalSession terminal;
    for (const char* language : {"en", "de", "fr", "es", "ja"}) {
        const Subprocess::Options speaking{{{"LANGUAGE", language}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", ""},
                                            {"LC_MESSAGES", ""}}};
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{}, {"copy"}, {"status"}, {"recents"}, {"settings"}, {"settings", "set"}}) {
            auto arguments = words;
            arguments.push_back("--help");
            const auto help = Subprocess::run(command(arguments), speaking);
            std::istringstream lines(help.out);
            for (std::string line; std::getline(lines, line);)
                EXPECT_LE(TerminalWidth::columns(line), 79u) << language << ": " << line;
        }
    }
}

// The manual page is written from the help at build time: every command and
// every option of each command's help is in it, as roff writes them. The shell
// completions are written by hand, and must not fall behind the help either.
TEST(CommandRunner, TheManualPageAndCompletionsHaveEveryCommandAndOptionOfTheHelp)
{
    TerminalSession terminal;
    const std::string page = readFile(fs::path(TOLVANE_BINARY_DIR) / "man" / "tolvane.1");
    ASSERT_NE(page.find(".TH TOLVANE 1"), std::string::npos) << page;
    const fs::path completions = fs::path(TOLVANE_SOURCE_DIR) / "resources" / "linux" / "completions";
    const std::string bash = readFile(completions / "tolvane");
    const std::string zsh = readFile(completions / "_tolvane");
    const auto roff = [](std::string text) {
        for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 2))
            text.replace(at, 1, "\\-");
        return text;
    };
    // The entries of a help's section: the words before the two spaces that begin their text.
    const auto entries = [](const std::string& help, const std::string& heading) {
        std::vector<std::string> found;
        std::size_t at = help.find("\n" + heading + "\n");
        if (at == std::string::npos)
            return found;
        at = help.find('\n', at + 1) + 1;
        while (at < help.size() && help.compare(at, 2, "  ") == 0) {
            const std::size_t end = help.find('\n', at);
            if (help[at + 2] != ' ')
                found.push_back(help.substr(at + 2, help.find("  ", at + 2) - at - 2));
            at = end + 1;
        }
        return found;
    };

    const auto general = runTolvane({"--help"});
    const auto commands = entries(general.out, "Commands:");
    ASSERT_GE(commands.size(), 5u) << general.out;
    std::vector<std::pair<std::string, std::string>> helps{{"", general.out}};
    for (const auto& words : commands) {
        EXPECT_NE(page.find(".SS tolvane " + words + "\n"), std::string::npos) << words;
        const std::string first = words.substr(0, words.find(' '));
        EXPECT_NE(bash.find(first), std::string::npos) << first;
        EXPECT_NE(zsh.find(first), std::string::npos) << first;
        std::vector<std::string> arguments;
        for (std::size_t start = 0; start <= words.size();) {
            const std::size_t end = std::min(words.find(' ', start), words.size());
            arguments.push_back(words.substr(start, end - start));
            start = end + 1;
        }
        arguments.push_back("--help");
        helps.emplace_back(words, runTolvane(arguments).out);
    }
    for (const auto& [words, help] : helps) {
        SCOPED_TRACE("tolvane " + words);
        const auto options = entries(help, "Options:");
        EXPECT_FALSE(options.empty()) << help;
        for (const auto& option : options) {
            EXPECT_NE(page.find(".B " + roff(option) + "\n"), std::string::npos) << option;
            const std::size_t dashes = option.find("--");
            const std::string name = option.substr(dashes, option.find(' ', dashes) - dashes);
            EXPECT_NE(bash.find(name), std::string::npos) << name;
            EXPECT_NE(zsh.find(name), std::string::npos) << name;
        }
        for (const auto& argument : entries(help, "Arguments:"))
            EXPECT_NE(page.find(".B " + argument + "\n"), std::string::npos) << argument;
    }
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

// The terminal speaks the user's language, while what scripts read (option
// names, JSON, the command's name before its messages) stays as it is.
TEST(CommandRunner, SpeaksTheUsersLanguageAndKeepsWhatScriptsRead)
{
    TerminalSession terminal;
    const auto library = LibraryFixture::typical(terminal.session.root() / "Wedding.fcpbundle");
    const Subprocess::Options german{{{"LANGUAGE", "de"}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}}};
    const auto inGerman = [&](const std::vector<std::string>& arguments) {
        return Subprocess::run(command(arguments), german);
    };

    const auto help = inGerman({"status", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Aufruf: tolvane status [options] LIBRARY.fcpbundle...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\nOptionen:\n  --json "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Wartet, bis die Mediathek frei ist."), std::string::npos) << help.out;

    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } errors[] = {
        {{"status", "--bogus"}, "tolvane status: Unbekannte Option „bogus“.\nAufruf: tolvane status "},
        {{"status", "--timeout"}, "tolvane status: Nach „--timeout“ fehlt ein Wert.\n"},
        {{"stauts"}, "tolvane: stauts ist weder ein Befehl noch eine Final-Cut-Pro-Mediathek (meintest du status?)\n"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.says);
        const auto finished = inGerman(e.arguments);
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(finished.err.rfind(e.says, 0), 0u) << finished.err;
    }

    const auto plain = inGerman({"status", library.path()});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find(": geschlossen, "), std::string::npos) << plain.out;
    const auto json = inGerman({"status", "--json", library.path()});
    EXPECT_NE(json.out.find("\"state\": \"closed\""), std::string::npos) << json.out;
    // English where the environment asks for no language.
    EXPECT_EQ(runTolvane({"status", "--bogus"}).err.rfind("tolvane status: Unknown option 'bogus'.", 0), 0u);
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
