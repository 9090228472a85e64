/*
 * Checks how configHome, dataHome and videos resolve from the environment, with each variable
 * changed only for the scope of its ScopedEnvironment.
 */
#include "platform/XdgDirectories.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvane;
using namespace tolvane::test;


TEST(XdgDirectories, VariablesWinAndRelativeOrEmptyValuesFallBackToHome)
{
    ScopedEnvironment home("HOME", "/home/editor");
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config");
        // A relative value counts as unset, so dataHome falls back under HOME.
        ScopedEnvironment data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(XdgDirectories::configHome(), "/srv/config");
        EXPECT_EQ(XdgDirectories::dataHome(), "/home/editor/.local/share");
    }
    ScopedEnvironment config("XDG_CONFIG_HOME", "");
    EXPECT_EQ(XdgDirectories::configHome(), "/home/editor/.config");
}

TEST(XdgDirectories, VideosFolderComesFromUserDirsFile)
{
    TemporaryDirectory dir;
    ScopedEnvironment home("HOME", dir.path().c_str());
    // With both variables passed nullptr and no user-dirs file yet, videos is expected to be
    // Videos in the home.
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    ScopedEnvironment videos("XDG_VIDEOS_DIR", nullptr);
    EXPECT_EQ(XdgDirectories::videos(), dir.path() / "Videos");

    std::filesystem::create_directories(dir.path() / ".config");
    // The comment line is skipped, and $HOME in the value becomes the home set above.
    std::ofstream(dir.path() / ".config/user-dirs.dirs") << "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(XdgDirectories::videos(), dir.path() / "Filme");
}
