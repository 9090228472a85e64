#include "files/UnfinishedCopy.h"
#include "files/UnfinishedCopySweep.h"

#include "platform/HostName.h"
#include "support/ScopedXdgSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Owner = UnfinishedCopy::Owner;
using Outcome = UnfinishedCopySweep::Outcome;

// A pid that no process has now: a child that has ended.
pid_t endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A second process that holds the lock of `file` until it is killed.
class LockHolder {
public:
    explicit LockHolder(const fs::path& file)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(file.c_str(), O_RDWR);
            ::flock(fd, LOCK_EX);
            char held = 1;
            (void)::write(ready[1], &held, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        (void)::read(ready[0], &held, 1);
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

class UnfinishedCopyTest : public testing::Test {
protected:
    // An unfinished copy as another process would have left it: its folder
    // with a file inside, its owner file saying `owner`, and its record.
    fs::path leftBehind(const std::string& id, const std::string& ownerText)
    {
        const fs::path folder = session.root() / (std::string(UnfinishedCopy::kPrefix) + id);
        fs::create_directories(folder / "Original Media");
        std::ofstream(folder / "Original Media/clip.mov") << "data";
        std::ofstream(folder.string() + std::string(UnfinishedCopy::kOwnerSuffix)) << ownerText;
        fs::create_directories(UnfinishedCopy::recordsFolder());
        fs::create_symlink(folder.string() + std::string(UnfinishedCopy::kOwnerSuffix),
                           UnfinishedCopy::recordsFolder() / id);
        return folder;
    }

    static fs::path ownerOf(const fs::path& folder)
    {
        return folder.string() + std::string(UnfinishedCopy::kOwnerSuffix);
    }

    test::ScopedXdgSession session;
    const Owner me = Owner::current();
};

// The sweep removes only what an owner file of ours names, and only when its
// writer is gone; everything else stays as it was.
TEST_F(UnfinishedCopyTest, TheSweepRemovesOnlyCopiesOfOursThatNoLiveProcessWrites)
{
    const struct Case {
        const char* id;
        std::string ownerText;
        bool removed;
    } cases[] = {
        {"ended1", Owner{endedPid(), me.bootId, me.host}.text(), true},
        {"reboot", Owner{::getpid(), "another-boot", me.host}.text(), true},
        {"alive1", Owner{::getppid(), me.bootId, me.host}.text(), false},
        {"other1", Owner{endedPid(), me.bootId, me.host + "-elsewhere"}.text(), false},
        {"broken", "pid 1\nboot x\nhost y\n", false},
        {"locked", Owner{endedPid(), me.bootId, me.host}.text(), false},
    };
    std::vector<fs::path> folders;
    for (const auto& c : cases)
        folders.push_back(leftBehind(c.id, c.ownerText));
    // Named like ours, but without an owner file, or with a link for one.
    const fs::path ownerless = session.root() / ".tolvane-unfinished-nobody";
    fs::create_directories(ownerless / "inside");
    const fs::path linked = leftBehind("linked", Owner{endedPid(), me.bootId, me.host}.text());
    fs::rename(ownerOf(linked), session.root() / "elsewhere.owner");
    fs::create_symlink(session.root() / "elsewhere.owner", ownerOf(linked));

    LockHolder holder(ownerOf(folders.back()));
    for (const auto& record : UnfinishedCopySweep::records())
        UnfinishedCopySweep::removeRecorded(record);
    UnfinishedCopySweep::removeAbandonedIn(session.root());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(fs::exists(folders[i]), !cases[i].removed);
        EXPECT_EQ(fs::exists(ownerOf(folders[i])), !cases[i].removed);
        EXPECT_EQ(fs::exists(fs::symlink_status(UnfinishedCopy::recordsFolder() / cases[i].id)), !cases[i].removed);
    }
    EXPECT_TRUE(fs::exists(ownerless / "inside"));
    EXPECT_TRUE(fs::exists(linked / "Original Media/clip.mov"));
    EXPECT_TRUE(fs::exists(session.root() / "elsewhere.owner"));
}

TEST_F(UnfinishedCopyTest, ACopyIsHeldWhileItsWriterLivesAndTakesAFreeNameReplacingNothing)
{
    auto made = UnfinishedCopy::create(session.root());
    ASSERT_TRUE(made.ok());
    auto& copy = *made.value();
    EXPECT_TRUE(copy.path().filename().string().starts_with(UnfinishedCopy::kPrefix));
    std::ofstream(copy.path() / "Settings.plist") << "copied";
    // Even this process does not take its own copy for an abandoned one.
    EXPECT_EQ(UnfinishedCopySweep::removeIfAbandoned(copy.ownerFile()), Outcome::Kept);
    ASSERT_EQ(UnfinishedCopySweep::records().size(), 1u);

    const fs::path taken = session.root() / "Wedding Copy.fcpbundle";
    fs::create_directories(taken);
    std::ofstream(taken / "mine") << "not to be replaced";
    auto named = copy.finish(FileUtilities::FreeName::of(taken));
    ASSERT_TRUE(named.ok()) << named.error().description();
    EXPECT_EQ(named.value(), session.root() / "Wedding Copy-1.fcpbundle");
    EXPECT_TRUE(fs::exists(named.value() / "Settings.plist"));
    EXPECT_TRUE(fs::exists(taken / "mine"));
    EXPECT_FALSE(fs::exists(copy.ownerFile()));
    EXPECT_TRUE(UnfinishedCopySweep::records().empty());
}

} // namespace
} // namespace tolvane
