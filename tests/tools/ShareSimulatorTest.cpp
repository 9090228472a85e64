// The simulated share mirrors its folder faithfully and stops answering on
// request; these run without its delay, so they say nothing about timing.

#include "support/FileMaking.h"
#include "support/FileText.h"
#include "support/SimulatedShare.h"
#include "support/Skip.h"
#include "support/TemporaryDirectory.h"
#include "support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Reads an attribute of the item itself, not of a link's target; any failure, including a value
// over 256 bytes, reads as "(none)".
std::string attribute(const fs::path& path, const char* name)
{
    char value[256];
    const ssize_t length = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? std::string("(none)") : std::string(value, std::size_t(length));
}

class ShareSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(source_ / "Events" / "Day 1");
        fs::create_directories(mountPoint_);
        // 300,000 bytes in a folder whose name holds a space, beside a link and a file carrying an
        // attribute, so the mount must show each kind.
        writeSeededFile(source_ / "Events" / "Day 1" / "clip.mov", 300'000, 7);
        writeFile(source_ / "Settings.plist", "<plist/>");
        fs::create_symlink("Events/Day 1", source_ / "today");
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_EQ(::lsetxattr((source_ / "Settings.plist").c_str(), "user.tag", "red", 3, 0), 0);
        std::string whyNot;
        share_ = SimulatedShare::mount(source_, mountPoint_, {}, whyNot);
        if (!share_)
            TOLVANE_SKIP() << whyNot;
    }

    TemporaryDirectory folder_;
    // Initialised from folder_, so these must be declared after it; share_, declared last, is
    // destroyed first.
    fs::path source_ = folder_ / "source";
    fs::path mountPoint_ = folder_ / "share";
    std::unique_ptr<SimulatedShare> share_; // unmounted before the folder goes
};

TEST_F(ShareSimulatorTest, ShowsTheFolderAsItIs)
{
    EXPECT_EQ(TreeSnapshot::differences(TreeSnapshot::of(source_), TreeSnapshot::of(mountPoint_), false),
              std::vector<std::string>{});
}

TEST_F(ShareSimulatorTest, WritesRenamesAndAttributesReachTheFolder)
{
    writeSeededFile(mountPoint_ / "Events" / "render.bin", 200'000, 3);
    fs::rename(mountPoint_ / "Events" / "Day 1", mountPoint_ / "Events" / "Day One");
    fs::create_directory(mountPoint_ / "Transcoded");
    ASSERT_EQ(::lsetxattr((mountPoint_ / "Transcoded").c_str(), "user.kind", "proxy", 5, 0), 0);
    ASSERT_EQ(::lremovexattr((mountPoint_ / "Settings.plist").c_str(), "user.tag"), 0);
    fs::remove(mountPoint_ / "today");

    EXPECT_EQ(readFile(source_ / "Events" / "render.bin"), readFile(mountPoint_ / "Events" / "render.bin"));
    // All 200,000 bytes cross the mount.
    EXPECT_EQ(fs::file_size(source_ / "Events" / "render.bin"), 200'000u);
    EXPECT_TRUE(fs::exists(source_ / "Events" / "Day One" / "clip.mov"));
    EXPECT_FALSE(fs::exists(source_ / "Events" / "Day 1"));
    EXPECT_EQ(attribute(source_ / "Transcoded", "user.kind"), "proxy");
    EXPECT_EQ(attribute(source_ / "Settings.plist", "user.tag"), "(none)");
    // symlink_status looks at the link itself, so a link left dangling would still count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(source_ / "today")));
    EXPECT_EQ(TreeSnapshot::differences(TreeSnapshot::of(source_), TreeSnapshot::of(mountPoint_), false),
              std::vector<std::string>{});
}

TEST_F(ShareSimulatorTest, ChangesUnderneathAnswerErrorsAndTheShareGoesOn)
{
    const fs::path clip = mountPoint_ / "Events" / "Day 1" / "clip.mov";
    const int open = ::open(clip.c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    const int folder = ::open((mountPoint_ / "Events").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // The source is replaced while a file and a folder inside it stay open through the mount.
    fs::remove_all(source_ / "Events");
    fs::create_directory(source_ / "Events");
    writeFile(source_ / "Events" / "other", "x");

    char byte = 0;
    // The open file keeps its data, as a server's open handle does.
    EXPECT_EQ(::pread(open, &byte, 1, 1000), 1);
    EXPECT_FALSE(fs::exists(clip));
    ::close(open);
    ::close(folder);
    // The new Events folder is found by the old name, though the open folder handle refers to the
    // removed one.
    EXPECT_EQ(readFile(mountPoint_ / "Events" / "other"), "x");
    EXPECT_TRUE(fs::exists(mountPoint_ / "Settings.plist"));
}

TEST_F(ShareSimulatorTest, HeldCallsWaitUntilTheShareAnswersAgain)
{
    share_->hang();
    // A name not looked up before reaches the simulator, not a cache.
    auto lookup = std::async(std::launch::async, [this] { return fs::exists(mountPoint_ / "Settings.plist.new"); });
    // 300 ms of waiting shows that the lookup is held, not that it would stay held for ever.
    EXPECT_EQ(lookup.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    // Created while the share is held, the file must be found once it answers, so the held lookup
    // reads the folder as it is then.
    writeFile(source_ / "Settings.plist.new", "");
    share_->answer();
    EXPECT_TRUE(lookup.get());
}

TEST_F(ShareSimulatorTest, UnmountingEndsHeldCalls)
{
    share_->hang();
    auto reading = std::async(std::launch::async, [this] { return readFile(mountPoint_ / "Settings.plist"); });
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    share_.reset();
    // Only that the held read ends is required; what it read is not checked.
    reading.get();
    struct stat status {};
    // The mount point can be looked at again once the share is gone.
    EXPECT_EQ(::stat(mountPoint_.c_str(), &status), 0);
}

} // namespace
} // namespace tolvane::test
