#include "probe/FinalCut.h"
#include "probe/LibraryBundle.h"
#include "support/LibraryFixture.h"
#include "support/ReportFifo.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::LibraryFixture;
using test::StandinProcess;

TEST(HeldLibrary, OpenWhileHeldThenClosedOrUnsureByHowTheHolderQuit)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    StandinProcess editor;

    editor.hold(library.path());
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Open);
    // The holder removes the __Sync__ folder, which a typical library has, while it holds the
    // lock.
    EXPECT_FALSE(fs::exists(library / "__Sync__"));
    editor.release();
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Closed);

    editor.hold(library.path());
    // A crash skips the release, so __Sync__ stays missing, and a free lock without it reads as
    // Unsure.
    editor.crash();
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Unsure);

    // Opening it again and closing it cleanly settles the doubt.
    editor.hold(library.path());
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Open);
    editor.release();
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Closed);
}

TEST(HeldLibrary, ProbeLeavesNoLockBehind)
{
    test::TemporaryDirectory folder;
    auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
    // Each round expects Closed first, and a probe that left its own lock held would make the next
    // hold throw.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Closed);
        StandinProcess editor;
        EXPECT_NO_THROW(editor.hold(library.path())) << "round " << i;
    }
}

// NFS grants an exclusive lock only to a descriptor open for writing and
// answers EBADF to a reader. strace plays such a file system: it fails every
// other flock of the traced process, starting with the first, so each
// probe's first try is refused that way. The traced process is this test
// program, running only this test with the folder to probe in its environment.
TEST(HeldLibrary, AFileSystemThatLocksOnlyForWritersGetsTheSameAnswers)
{
    // Set only in the child run under strace, this variable switches the test into its probing
    // half, which prints the three states and returns at once.
    constexpr const char* kFolderVariable = "TOLVANE_PROBE_UNDER_STRACE";
    const char* names[] = {"Closed.fcpbundle", "Unsure.fcpbundle", "Held.fcpbundle"};
    if (const char* probed = std::getenv(kFolderVariable)) {
        std::string states = "states:";
        for (const char* name : names)
            states += " " + std::string(toString(LibraryBundle::libraryOpenState(fs::path(probed) / name)));
        std::printf("%s\n", states.c_str());
        return;
    }
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace))
        TOLVANE_SKIP() << "strace is not installed";
    test::TemporaryDirectory folder;
    LibraryFixture::typical(folder / names[0]);
    LibraryFixture::typical(folder / names[1]).setSync(false);
    auto held = LibraryFixture::typical(folder / names[2]);
    StandinProcess editor;
    editor.hold(held.path());

    // The child reruns this same binary filtered to this one test, so only its probes run under
    // strace.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    test::Subprocess::Options options;
    // Any sanitizer options already set are kept, with leak detection appended after them.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    // The leak checker of a sanitized build cannot run under ptrace.
    options.environment = {{kFolderVariable, folder.path().string()},
                           {"ASAN_OPTIONS", std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0"}};
    // -f follows child processes, -qq and -o /dev/null silence strace itself, and when=1+2 injects
    // EBADF into flock calls 1, 3, 5 and so on.
    const auto finished = test::Subprocess::run(
        {strace.string(), "-f", "-qq", "-o", "/dev/null", "-e", "inject=flock:error=EBADF:when=1+2",
         fs::read_symlink("/proc/self/exe").string(),
         std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        options);
    // With no states line, the child never reached its probes, which is taken as strace being
    // unable to trace here rather than as a failure.
    if (finished.out.find("states:") == std::string::npos)
        TOLVANE_SKIP() << "strace cannot trace here: " << finished.err;
    // The traced answers must match the untraced ones, so each probe has to recover from a refused
    // first flock.
    EXPECT_NE(finished.out.find("states: closed unsure open\n"), std::string::npos) << finished.out;
    EXPECT_EQ(finished.status, 0);
}

TEST(HeldLibrary, OwnerIsWhatTheHolderWrote)
{
    struct Case {
        StandinProcess::OwnerFiles files;
        LockOwner expected;
    };
    // Only the text file capitalises the user's name, so Both is seen to prefer the property list;
    // with no owner files, the owner is empty.
    const Case cases[] = {
        {StandinProcess::OwnerFiles::PropertyList, {"jane doe", "edit-1.local"}},
        {StandinProcess::OwnerFiles::Text, {"Jane Doe", "edit-1.local"}},
        {StandinProcess::OwnerFiles::Both, {"jane doe", "edit-1.local"}},
        {StandinProcess::OwnerFiles::None, {}},
    };
    for (const auto& c : cases) {
        test::TemporaryDirectory folder;
        auto library = LibraryFixture::typical(folder / "Library.fcpbundle");
        StandinProcess editor;
        editor.hold(library.path(), {.user = "jane doe", .host = "edit-1.local", .files = c.files});
        // The enum is printed as a number so that a failure names its case.
        EXPECT_EQ(LibraryBundle::readLockInfo(library.path()), c.expected) << static_cast<int>(c.files);
    }
}

TEST(HeldLibrary, SecondHolderIsRefusedAndFirstKeepsTheLibrary)
{
    test::TemporaryDirectory folder;
    auto first = LibraryFixture::typical(folder / "First.fcpbundle");
    auto second = LibraryFixture::empty(folder / "Second.fcpbundle");
    StandinProcess editor;
    editor.hold({first.path(), second.path()});
    EXPECT_TRUE(fs::is_regular_file(second / ".lock")) << "made where missing";
    EXPECT_EQ(LibraryBundle::libraryOpenState(second.path()), LibraryOpenState::Open);

    StandinProcess other;
    // The refused holder must neither overwrite the first holder's owner files nor free its lock.
    EXPECT_THROW(other.hold(first.path(), {.user = "bob"}), std::runtime_error);
    EXPECT_EQ(LibraryBundle::readLockInfo(first.path()).openBy, "editor");
    EXPECT_EQ(LibraryBundle::libraryOpenState(first.path()), LibraryOpenState::Open);
}

TEST(HeldLibrary, DesktopEntryLaunchesTheStandinWithTheLibrary)
{
    const auto gio = fs::path("/usr/bin/gio");
    if (!fs::exists(gio))
        TOLVANE_SKIP() << "gio is not installed";
    // GIO makes its cache folder in the home, and hands its environment to
    // the stand-in, which writes the editor's preferences there.
    test::ScopedXdgSession session;
    // The session root serves as the home, the data folder and the place of every file this test
    // makes.
    const fs::path& folder = session.root();
    auto library = LibraryFixture::typical(folder / "With Space.fcpbundle");
    test::ReportFifo report(folder / "report");
    const fs::path entry = StandinProcess::installDesktopEntry(folder / "data", {"--report", report.path().string()});
    EXPECT_EQ(entry.filename().string(), std::string(FinalCut::fcpBundleIdentifier) + ".desktop");

    const auto launched = test::Subprocess::run({gio.string(), "launch", entry.string(), library.path().string()});
    ASSERT_EQ(launched.status, 0) << launched.err;
    // Lines come in the order pid, held, ready; substr(4) drops the "pid " prefix.
    const std::string pid = report.waitForLine("pid ").substr(4);
    EXPECT_EQ(report.waitForLine("held "), "held " + library.path().string());
    report.waitForLine("ready");
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Open);

    ::kill(std::stoi(pid), SIGTERM);
    report.waitForLine("released");
    EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), LibraryOpenState::Closed);
}

TEST(HeldLibrary, StandinReleasesOnItsOwnAfterTheHoldingTime)
{
    struct Case {
        bool crash;
        LibraryOpenState expected;
    };
    // The stand-in writes the editor's preferences into the home.
    test::ScopedXdgSession session;
    for (const auto& c : {Case{false, LibraryOpenState::Closed}, Case{true, LibraryOpenState::Unsure}}) {
        test::TemporaryDirectory folder;
        auto library = LibraryFixture::empty(folder / "Library.fcpbundle");
        // An empty fixture gets __Sync__ here, so a clean timed release reads Closed.
        library.setSync(true);
        std::vector<std::string> arguments = {StandinProcess::executable().string(), "--hold-for", "0", "--user",
                                              "jane", "--host", "edit-1"};
        if (c.crash)
            arguments.push_back("--crash");
        arguments.push_back(library.path().string());
        const auto finished = test::Subprocess::run(arguments);
        // Even with --crash, the exit status is 0, and the owner it wrote stays readable
        // afterwards.
        EXPECT_EQ(finished.status, 0) << finished.err;
        EXPECT_EQ(LibraryBundle::libraryOpenState(library.path()), c.expected) << "crash " << c.crash;
        EXPECT_EQ(LibraryBundle::readLockInfo(library.path()), (LockOwner{"jane", "edit-1"}));
    }
}

TEST(HeldLibrary, StandinRejectsWhatIsNoLibraryFolder)
{
    test::TemporaryDirectory folder;
    // A missing folder gives exit status 3 with an error and is not created; no arguments at all
    // give status 2.
    const auto finished = test::Subprocess::run({StandinProcess::executable().string(), (folder / "Gone").string()});
    EXPECT_EQ(finished.status, 3);
    EXPECT_NE(finished.err.find("not a library folder"), std::string::npos) << finished.err;
    EXPECT_FALSE(fs::exists(folder / "Gone"));
    EXPECT_EQ(test::Subprocess::run({StandinProcess::executable().string()}).status, 2);
}

} // namespace
} // namespace tolvane
