#include "platform/HostName.h"
#include "platform/UserAccount.h"
#include "probe/LibraryBundle.h"
#include "support/Eventually.h"
#include "support/FileText.h"
#include "support/LibraryFixture.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

namespace {

// Every test gets its own `dir`, so installed desktop entries, recents and runtime files never
// carry over between tests.
class OpenCommandTest : public ::testing::Test {
protected:
    // Puts the built program's path in front of the arguments, making a full command line for
    // `Subprocess`.
    static std::vector<std::string> command(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{Subprocess::builtProgram("src/app/tolvane").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    // Every XDG folder points inside `dir`. `XDG_DATA_DIRS` names a subfolder these tests never
    // fill, so the only desktop entry a test can provide is the one it installs under `dir/data`.
    Subprocess::Options isolated() const
    {
        return {.environment = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
                                {"XDG_DATA_DIRS", (dir.path() / "none").string()},
                                {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                // The terminal's behaviour, even on a desktop, and no running application.
                                {"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()},
                                {"DISPLAY", ""},
                                {"WAYLAND_DISPLAY", ""}}};
    }

    // Runs the program to completion in the isolated environment and returns its status with its
    // captured `out` and `err`.
    Subprocess::Finished tolvane(const std::vector<std::string>& arguments)
    {
        return Subprocess::run(command(arguments), isolated());
    }

    TemporaryDirectory dir;
};

} // namespace

TEST_F(OpenCommandTest, FreeLibraryGoesToTheEditorThroughItsDesktopEntry)
{
    const auto report = dir.path() / "standin-report";
    StandinProcess::installDesktopEntry(dir.path() / "data", {"--hold-for", "0", "--report", report.string()});
    auto library = LibraryFixture::typical(dir.path() / "Free.fcpbundle");

    const auto finished = tolvane({library.path().string()});
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_NE(finished.out.find("Opening Free in Final Cut Pro"), std::string::npos) << finished.out;

    // The editor starts on its own time; wait for it to report the library.
    EXPECT_TRUE(eventually([&] { return readFile(report).find("released") != std::string::npos; }));
    EXPECT_NE(readFile(report).find("held " + library.path().string()), std::string::npos) << readFile(report);

    // Tolvane's own recent list now holds it.
    EXPECT_NE(tolvane({"recents"}).out.find("Free.fcpbundle"), std::string::npos);
}

// No desktop entry is installed here, so no editor can be started. The program must then fail with
// status 1, report the failure on `err`, and never print "Opening".
TEST_F(OpenCommandTest, WithoutFinalCutProNothingIsClaimed)
{
    auto library = LibraryFixture::typical(dir.path() / "Free.fcpbundle");
    const auto finished = tolvane({library.path().string()});
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.out.find("Opening"), std::string::npos) << finished.out;
    EXPECT_NE(finished.err.find("Final Cut Pro could not be started to open Free"), std::string::npos) << finished.err;
}

TEST_F(OpenCommandTest, HeldLibraryNamesItsHolderAndLaunchesNothing)
{
    const auto report = dir.path() / "standin-report";
    StandinProcess::installDesktopEntry(dir.path() / "data", {"--report", report.string()});
    auto library = LibraryFixture::typical(dir.path() / "Held.fcpbundle");
    StandinProcess holder;
    holder.hold(library.path(), {.user = "jane", .host = "edit-3"});

    const auto finished = tolvane({library.path().string()});
    EXPECT_EQ(finished.status, 3) << finished.err;
    EXPECT_NE(finished.out.find("Held is open by jane on edit-3"), std::string::npos) << finished.out;
    EXPECT_NE(finished.out.find("tolvane copy"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(report));
}

// The inner scope ends the `elsewhere` hold before `here` takes the library, so each check sees
// only one holder.
TEST_F(OpenCommandTest, SaysWhenTheHolderIsYouElsewhereOrTheEditorHere)
{
    auto library = LibraryFixture::typical(dir.path() / "Wedding.fcpbundle");
    {
        StandinProcess elsewhere;
        elsewhere.hold(library.path(), {.user = UserAccount::name(), .host = "edit-2"});
        const auto finished = tolvane({library.path().string()});
        EXPECT_EQ(finished.status, 3) << finished.err;
        // An `rfind` from position 0 that returns 0 checks that the output starts with this text.
        // The time after "since" varies, so only the prefix is compared.
        EXPECT_EQ(finished.out.rfind("You have Wedding open on edit-2 since ", 0), 0u) << finished.out;
        EXPECT_NE(finished.out.find("tolvane copy"), std::string::npos);
    }
    StandinProcess here;
    here.hold(library.path(), {.user = UserAccount::name(), .host = HostName::current()});
    // When the holder is the current user on the current host, the message says the library is
    // open on this machine and offers no copy.
    const auto finished = tolvane({library.path().string()});
    EXPECT_EQ(finished.status, 3) << finished.err;
    EXPECT_EQ(finished.out.rfind("Wedding is open in Final Cut Pro on this machine since ", 0), 0u) << finished.out;
    EXPECT_EQ(finished.out.find("tolvane copy"), std::string::npos) << "a copy makes no sense here";
}

// Both bad paths are given in one run. Each must get its own line on `err`, and the run as a whole
// exits with status 1.
TEST_F(OpenCommandTest, BadArgumentsFailWithOneLineEach)
{
    std::filesystem::create_directory(dir.path() / "Plain Folder");
    const auto finished = tolvane({(dir.path() / "Missing.fcpbundle").string(), (dir.path() / "Plain Folder").string()});
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find("Missing.fcpbundle: no such library"), std::string::npos) << finished.err;
    EXPECT_NE(finished.err.find("Plain Folder: not a Final Cut Pro library"), std::string::npos) << finished.err;
}
