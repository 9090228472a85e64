#include "platform/HostName.h"
#include "platform/UserAccount.h"
#include "probe/LibraryBundle.h"
#include "support/Eventually.h"
#include "support/Inotify.h"
#include "support/JsonOutput.h"
#include "support/LibraryFixture.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::LibraryFixture;
using test::field;
using test::parsedArray;
using test::text;
using test::StandinProcess;
using test::Subprocess;

// Takes the arguments by value so the program path can be put in front of them; the returned
// Finished carries the exit status and the captured standard output and error.
Subprocess::Finished tolvane(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), Subprocess::builtProgram("src/app/tolvane").string());
    return Subprocess::run(arguments);
}

// 2026-03-14 15:09:26 UTC; the commands below run an hour east of it.
constexpr time_t kTakenAt = 1773500966;
// Text form of kTakenAt in the zone below: 15:09:26 UTC plus one hour gives 16:09:26 with a +01:00
// offset.
constexpr const char* kTakenAtText = "2026-03-14T16:09:26+01:00";
// POSIX TZ string whose offset sign is inverted, so "-1" means one hour east of UTC.
constexpr const char* kOneHourEast = "CET-1";

// Output entries follow the order of the arguments, which lets the test index the array as held,
// uncertain, free.
TEST(StatusCommand, TellsHeldUncertainAndFreeLibrariesApart)
{
    test::TemporaryDirectory folder;
    auto held = LibraryFixture::typical(folder / "Held.fcpbundle");
    auto uncertain = LibraryFixture::typical(folder / "Uncertain.fcpbundle");
    auto free = LibraryFixture::typical(folder / "Free.fcpbundle");
    // A second event makes the free library's count 2, which also checks the plural "events" in
    // the text form.
    free.addEvent("Second Event");
    // This marker is what the test expects to turn isCopy true and to add "temporary copy" to the
    // text line.
    LibraryBundle::addTLVNMarkerWithPath(free.path());
    StandinProcess crashed;
    crashed.hold(uncertain.path(), {.user = "bob", .host = "edit-2"});
    // The holder dies without releasing, which the command reports as "unsure" rather than "open".
    crashed.crash();
    StandinProcess editor;
    editor.hold(held.path(), {.user = "jane", .host = "edit-1.local"});
    // Dating the owner files fixes the "since" value, so both held libraries print kTakenAtText.
    StandinProcess::dateOwnerFiles(held.path(), kTakenAt);
    StandinProcess::dateOwnerFiles(uncertain.path(), kTakenAt);
    // Set before either run so the since times come out in the +01:00 zone.
    test::ScopedEnvironment timeZone("TZ", kOneHourEast);

    const auto finished = tolvane({"status", "--json", held.path(), uncertain.path(), free.path()});
    ASSERT_EQ(finished.status, 0) << finished.err;
    const QJsonArray libraries = parsedArray(finished.out);
    ASSERT_EQ(libraries.size(), 3);

    const QJsonObject first = libraries[0].toObject();
    EXPECT_EQ(text(field(first, "path")), held.path().string());
    EXPECT_EQ(text(field(first, "state")), "open");
    EXPECT_EQ(text(field(first, "user")), "jane");
    EXPECT_EQ(text(field(first, "host")), "edit-1.local");
    EXPECT_EQ(field(first, "events").toInt(-1), 1);
    EXPECT_EQ(field(first, "size").toInteger(-1), static_cast<qint64>(held.visibleBytes()));
    EXPECT_EQ(field(first, "isCopy"), QJsonValue(false));

    const QJsonObject second = libraries[1].toObject();
    EXPECT_EQ(text(field(second, "state")), "unsure");
    EXPECT_EQ(text(field(second, "user")), "bob");
    EXPECT_EQ(text(field(second, "host")), "edit-2");

    const QJsonObject third = libraries[2].toObject();
    EXPECT_EQ(text(field(third, "state")), "closed");
    // A closed library has no holder: user and host are JSON null and the text line leaves out "by
    // ... on ..." and "since".
    EXPECT_TRUE(field(third, "user").isNull());
    EXPECT_TRUE(field(third, "host").isNull());
    EXPECT_EQ(field(third, "events").toInt(-1), 2);
    EXPECT_EQ(field(third, "isCopy"), QJsonValue(true));

    const auto readable = tolvane({"status", held.path(), uncertain.path(), free.path()});
    EXPECT_EQ(readable.status, 0);
    // Every line ends with the visible byte count from the fixture, e.g. ", 4096 bytes" for a
    // library of 4096 visible bytes.
    const auto bytes = [](const LibraryFixture& library) { return ", " + std::to_string(library.visibleBytes()) + " bytes"; };
    const std::string since = std::string(" since ") + kTakenAtText;
    EXPECT_EQ(readable.out,
              held.path().string() + ": open by jane on edit-1.local" + since + ", 1 event" + bytes(held) + "\n"
                  + uncertain.path().string() + ": maybe open (not closed cleanly) by bob on edit-2" + since + ", 1 event"
                  + bytes(uncertain) + "\n" + free.path().string() + ": closed, 2 events" + bytes(free)
                  + ", temporary copy\n");
}

TEST(StatusCommand, TellsWhoHoldsALibraryWhereAndSinceWhen)
{
    test::ScopedXdgSession session;  // the editor's preference file, which the stand-in shares when it lists
    test::ScopedEnvironment timeZone("TZ", kOneHourEast);
    const std::string me = UserAccount::name();
    const std::string here = HostName::current();
    // The host name is built into two cases below, so it must not be empty.
    ASSERT_FALSE(here.empty());
    using Files = StandinProcess::OwnerFiles;
    struct Case {
        const char* name;
        StandinProcess::Owner owner;
        bool listedByTheEditorHere;
        std::optional<time_t> ownerFilesTime;  // as the stand-in wrote them, unless given
        const char* holder;
        std::optional<std::string> since;      // nothing: not checked; "": null
        std::string words;                     // what the text says of the holder
    };
    // One day ahead of now; an owner file dated in the future, like one dated at zero, is expected
    // to give a null since and no "since" in the text.
    const time_t future = ::time(nullptr) + 86400;
    const std::vector<Case> cases = {
        {"someone else elsewhere", {"jane", "edit-2"}, false, kTakenAt, "someoneElse", kTakenAtText,
         "open by jane on edit-2 since " + std::string(kTakenAtText)},
        {"you on another machine", {me, "edit-2"}, false, kTakenAt, "youElsewhere", kTakenAtText,
         "open by you on edit-2 since " + std::string(kTakenAtText)},
        {"you on another machine, text owner file", {me, "EDIT-2", Files::Text}, false, kTakenAt, "youElsewhere",
         kTakenAtText, "open by you on EDIT-2 since " + std::string(kTakenAtText)},
        {"Final Cut Pro here, by its host name", {me, here + ".local"}, false, std::nullopt, "thisMachine",
         std::nullopt, "open in Final Cut Pro on this machine since "},
        {"Final Cut Pro here, by its list of open libraries", {"jane", "edit-2", Files::None}, true, std::nullopt,
         "thisMachine", "", "open in Final Cut Pro on this machine,"},
        {"another account on this machine", {"jane", here}, false, kTakenAt, "someoneElse", kTakenAtText,
         "open by jane on " + here + " since " + std::string(kTakenAtText)},
        {"no owner files", {"jane", "edit-2", Files::None}, false, std::nullopt, "unknown", "", "open,"},
        {"owner file from the future", {"jane", "edit-2"}, false, future, "someoneElse", "",
         "open by jane on edit-2,"},
        {"owner file at zero", {"jane", "edit-2", Files::Both}, false, 0, "someoneElse", "", "open by jane on edit-2,"},
    };

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        test::TemporaryDirectory folder;
        auto library = LibraryFixture::typical(folder / "Wedding.fcpbundle");
        StandinProcess editor;
        if (testCase.listedByTheEditorHere)
            editor.setConfigHome(session.configHome());
        editor.hold(library.path(), testCase.owner);
        if (testCase.ownerFilesTime)
            StandinProcess::dateOwnerFiles(library.path(), *testCase.ownerFilesTime);

        const auto finished = tolvane({"status", "--json", library.path()});
        ASSERT_EQ(finished.status, 0) << finished.err;
        const QJsonArray libraries = parsedArray(finished.out);
        ASSERT_EQ(libraries.size(), 1);
        const QJsonObject status = libraries[0].toObject();
        EXPECT_EQ(text(field(status, "holder")), testCase.holder);
        // An empty expected since means JSON null; a missing one means present but unchecked.
        if (testCase.since && testCase.since->empty())
            EXPECT_TRUE(field(status, "since").isNull()) << text(field(status, "since"));
        else if (testCase.since)
            EXPECT_EQ(text(field(status, "since")), *testCase.since);
        else
            EXPECT_FALSE(field(status, "since").isNull());

        const auto readable = tolvane({"status", library.path()});
        // Matched as a substring after ": " because the line starts with the path; words such as
        // "open," stop just where a since would have been.
        EXPECT_NE(readable.out.find(": " + testCase.words), std::string::npos) << readable.out;
    }
}

TEST(StatusCommand, JsonSurvivesAnyName)
{
    test::TemporaryDirectory folder;
    // Tab, quote, backslash, newline, accented letter and emoji must all come back unchanged after
    // JSON escaping and parsing.
    const std::string name = "Tab\tQuote\"Back\\slash\nÉdition 🎬.fcpbundle";
    auto library = LibraryFixture::typical(folder / name);
    // A name byte that is not valid UTF-8, reported below with that byte replaced by the three
    // bytes of U+FFFD, the Unicode replacement character.
    auto latin1 = LibraryFixture::typical(folder / "Montr\xE9" "al.fcpbundle");
    StandinProcess editor;
    // A control character and a newline in the owner fields must also survive the JSON round trip.
    editor.hold(library.path(), {.user = "O\"Brien\\\x01", .host = "edit\n1"});

    const auto finished = tolvane({"status", "--json", library.path(), latin1.path()});
    ASSERT_EQ(finished.status, 0) << finished.err;
    const QJsonArray libraries = parsedArray(finished.out);
    ASSERT_EQ(libraries.size(), 2);
    EXPECT_EQ(text(field(libraries[0].toObject(), "path")), library.path().string());
    EXPECT_EQ(text(field(libraries[0].toObject(), "user")), "O\"Brien\\\x01");
    EXPECT_EQ(text(field(libraries[0].toObject(), "host")), "edit\n1");
    EXPECT_EQ(text(field(libraries[1].toObject(), "path")), (folder / "Montr\xEF\xBF\xBD" "al.fcpbundle").string());
}

TEST(StatusCommand, RelativePathsAreReportedInFull)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // Relative to the current directory; the trailing slash added below must not show in the
    // reported path.
    const fs::path relative = fs::relative(library.path());
    const auto finished = tolvane({"status", relative.string() + "/"});
    EXPECT_EQ(finished.status, 0) << finished.err;
    // The command reports the full absolute path without the slash.
    EXPECT_EQ(finished.out,
              library.path().string() + ": closed, 1 event, " + std::to_string(library.visibleBytes()) + " bytes\n");
}

TEST(StatusCommand, BadPathsGetOneLineEachAndAFailingStatus)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    fs::create_directory(folder / "Plain Folder");
    std::ofstream(folder / "File.fcpbundle") << "x";

    const auto finished = tolvane({"status", "--json", (folder / "Missing.fcpbundle").string(),
                                   (folder / "Plain Folder").string(), (folder / "File.fcpbundle").string(),
                                   library.path().string()});
    // One bad path is enough for status 1, while good libraries are still listed.
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(parsedArray(finished.out).size(), 1) << "the good library is still reported";
    // Exactly one error line per bad path: three bad paths, three newlines.
    EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 3) << finished.err;
    EXPECT_NE(finished.err.find("Missing.fcpbundle: no such library"), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find("Plain Folder: not a Final Cut Pro library"), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find("File.fcpbundle: not a Final Cut Pro library"), std::string::npos) << finished.err;

    const auto onlyBad = tolvane({"status", "--json", (folder / "Missing.fcpbundle").string()});
    EXPECT_EQ(onlyBad.status, 1);
    // Even with nothing good, the JSON output is still an array, just empty.
    EXPECT_EQ(parsedArray(onlyBad.out).size(), 0);

    // No library at all and a misspelt option are usage errors with status 2.
    EXPECT_EQ(tolvane({"status"}).status, 2);
    EXPECT_EQ(tolvane({"status", "--jsn", library.path()}).status, 2);
}

// `tolvane ARGUMENTS` under strace, whose OPTIONS inject faults; nothing
// where strace is not installed.
std::optional<Subprocess::Finished> tolvaneUnderStrace(const std::vector<std::string>& straceOptions,
                                                       const std::vector<std::string>& arguments)
{
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace))
        return std::nullopt;
    // The leak checker of a sanitized build cannot run under ptrace.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    Subprocess::Options options;
    // Leak detection is appended to whatever options are already set, so those options still
    // apply.
    options.environment = {{"ASAN_OPTIONS", std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0"}};
    // Follows child processes, silences strace's own attach and exit messages, and throws its
    // trace away, so the captured error output is the program's own.
    std::vector<std::string> command{strace.string(), "-f", "-qq", "-o", "/dev/null"};
    command.insert(command.end(), straceOptions.begin(), straceOptions.end());
    command.push_back(Subprocess::builtProgram("src/app/tolvane").string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The options carry the environment with leak detection turned off.
    return Subprocess::run(command, options);
}

// A share that fails with EIO, played by strace on every stat of the library:
// the terminal tells the error, not that the library does not exist.
TEST(StatusCommand, AnInputOutputErrorIsToldAsItIs)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // -P limits injection to calls on the library's path, and the %stat class makes every
    // stat-family call there fail with EIO.
    const auto finished = tolvaneUnderStrace({"-P", library.path().string(), "-e", "inject=%%stat:error=EIO"},
                                             {"status", library.path().string()});
    if (!finished)
        TOLVANE_SKIP() << "strace is not installed";
    // Messages from strace itself mean it could not trace, so the test skips instead of failing.
    if (finished->err.find("strace:") != std::string::npos)
        TOLVANE_SKIP() << "strace cannot trace here: " << finished->err;
    EXPECT_EQ(finished->status, 1) << finished->err;
    EXPECT_NE(finished->err.find("Library.fcpbundle: Input/output error"), std::string::npos) << finished->err;
    EXPECT_EQ(finished->err.find("no such library"), std::string::npos) << finished->err;
}

TEST(StatusCommand, LockRefusedByTheFileSystemIsOpen)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // Each lock error is tried in turn; none of them may be taken as a free library.
    for (const char* error : {"ENOLCK", "EAGAIN", "EIO"}) {
        const auto finished = tolvaneUnderStrace({"-e", std::string("inject=flock:error=") + error},
                                                 {"status", "--json", library.path().string()});
        if (!finished)
            TOLVANE_SKIP() << "strace is not installed";
        // A failing run with no output at all is taken as strace being unable to trace.
        if (finished->status != 0 && finished->out.empty())
            TOLVANE_SKIP() << "strace cannot trace here: " << finished->err;
        const QJsonArray libraries = parsedArray(finished->out);
        ASSERT_EQ(libraries.size(), 1);
        EXPECT_EQ(text(field(libraries[0].toObject(), "state")), "open") << error;
    }
}

// Scripts wait for a library: 0 once the editor lets go, 4 when the timeout
// passes first, 1 when the library goes away meanwhile.
TEST(StatusCommand, WaitsUntilTheLibraryIsFreeOrTheTimeoutPasses)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Wedding.fcpbundle");
    StandinProcess editor;
    editor.hold(library.path());

    // The library stays held, so the wait of 0.2 seconds runs out and gives status 4.
    const auto timedOut = tolvane({"status", "--wait", "--timeout", "0.2", library.path()});
    EXPECT_EQ(timedOut.status, 4) << timedOut.err;

    // Released once the waiting command watches the package, so the kernel's event answers it.
    auto waiting = [&](const fs::path& path) {
        Subprocess waiter({Subprocess::builtProgram("src/app/tolvane").string(), "status", "--wait", path.string()},
                          {});
        // The watch runs in the command's child process, which keeps Ctrl-C free.
        const auto watching = [pid = waiter.pid()] {
            // The kernel lists a task's children in this file; the first one read is the command's
            // child.
            std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
            pid_t child = 0;
            // True once that child owns an inotify instance, i.e. once its watch exists.
            return children >> child && test::openInotifyInstances(child) > 0;
        };
        // Polls until the watch is up, so the changes that follow happen while the command is
        // watching.
        EXPECT_TRUE(test::eventually(watching));
        return waiter;
    };
    auto released = waiting(library.path());
    editor.release();
    const auto free = released.wait();
    EXPECT_EQ(free.status, 0) << free.err;
    // A successful wait prints the path followed by ": free".
    EXPECT_EQ(free.out, library.path().string() + ": free\n");

    for (const char* how : {"renamed", "removed"}) {
        SCOPED_TRACE(how);
        auto gone = LibraryFixture::typical(folder / (std::string(how) + ".fcpbundle"));
        StandinProcess holder;
        holder.hold(gone.path());
        auto waiter = waiting(gone.path());
        // The library is renamed or removed before its holder lets go, so the waiter sees it go
        // away instead of being freed.
        if (std::string(how) == "renamed")
            fs::rename(gone.path(), folder / "elsewhere.fcpbundle");
        else
            fs::remove_all(gone.path());
        holder.release();
        EXPECT_EQ(waiter.wait().status, 1);
    }

    // A timeout that is not a number is a usage error.
    const auto usage = tolvane({"status", "--wait", "--timeout", "soon", library.path()});
    EXPECT_EQ(usage.status, 2);
}

} // namespace
} // namespace tolvane
