// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/SystemLog.h"
#include "support/FileText.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tolvane {
namespace {

// Where no journal or syslog listens, the messages go to a file of the user's
// state folder, with their level, and the file is rotated.
TEST(SystemLogTest, WithoutAJournalMessagesGoToARotatedFileWithTheirLevel)
{
    struct stat status {};
    // Where /dev/log exists, messages go to the journal or syslog and no file is written to check.
    if (::stat("/dev/log", &status) == 0)
        GTEST_SKIP() << "a journal or syslog listens here";
    test::TemporaryDirectory state;
    // Points the state folder at the temporary directory, so the log file lands in its tolvane
    // subfolder.
    test::ScopedEnvironment home("XDG_STATE_HOME", state.path().c_str());
    const auto file = state.path() / "tolvane" / "tolvane.log";

    setVerboseLogging(false);
    systemLog(LogLevel::Warning, "the share did not answer");
    // With verbose logging off, debug messages are not written.
    systemLog(LogLevel::Debug, "probe details");
    std::string text = test::readFile(file);
    EXPECT_NE(text.find(" warning: the share did not answer\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("probe details"), std::string::npos);

    std::vector<std::string> arguments{"status", "--verbose", "x.fcpbundle"};
    // Takes the flag out of the arguments and turns verbose logging on.
    takeVerboseArgument(arguments);
    EXPECT_EQ(arguments, (std::vector<std::string>{"status", "x.fcpbundle"}));
    EXPECT_TRUE(verboseLogging());
    systemLog(LogLevel::Debug, "probe details");
    EXPECT_NE(test::readFile(file).find(" debug: probe details\n"), std::string::npos);
    setVerboseLogging(false);

    // Appending 1 MiB makes the file large enough that the next message rotates it.
    std::ofstream(file, std::ios::app) << std::string(1024 * 1024, 'x');
    systemLog("after the rotation");
    EXPECT_EQ(test::readFile(file).find("the share did not answer"), std::string::npos);
    // A message given without a level is logged as a notice.
    EXPECT_NE(test::readFile(file).find(" notice: after the rotation\n"), std::string::npos);
    // The old contents now live in the ".1" file and no longer appear in the live one.
    EXPECT_NE(test::readFile(file.string() + ".1").find("the share did not answer"), std::string::npos);
}

} // namespace
} // namespace tolvane
