/*
 * Exercises TreeCopy::copy on real temporary trees. Every status event is recorded through
 * Recorder, and its hook steers the copy: it changes the trees midway, quits, or closes a
 * WriteGate. Recorder::options builds Options whose status callback stores an Event under a mutex
 * and then asks the hook for the answer. Tests therefore inspect the whole event order after copy
 * returns. Parameterised tests run once with 0 workers, on the calling thread, and once with 2
 * workers. copy returns 0 or a negated errno, and TreeSnapshot compares the finished tree with its
 * source.
 */
#include "files/TreeCopy.h"
#include "files/WriteGate.h"

#include "support/FileMaking.h"
#include "support/TemporaryDirectory.h"
#include "support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;
using What = TreeCopy::What;
using Stage = TreeCopy::Stage;
using Answer = TreeCopy::Answer;

namespace {

// The flags most tests copy with; WithoutRecursionAFolderIsCopiedEmpty drops kRecursive from them.
constexpr std::uint32_t kTreeFlags = TreeCopy::kAll | TreeCopy::kExclusive | TreeCopy::kNoFollow | TreeCopy::kRecursive;

// The Status fields the tests check, copied inside the callback so they can still be read after
// the copy ends.
struct Event {
    What what;
    Stage stage;
    int error;
    std::string source;
    std::string destination;
    std::int64_t bytes;
    bool changed;
};

// Records every status event; `hook` may act on the trees at a chosen event
// and decide the answer.
struct Recorder {
    std::mutex mutex;
    std::vector<Event> events;
    std::function<Answer(const TreeCopy::Status&)> hook;

    TreeCopy::Options options(unsigned workers)
    {
        TreeCopy::Options options;
        options.workers = workers;
        // With workers the callback can run on several threads at once, hence the lock. The hook
        // is called after the lock is released, so a slow hook or one that touches files holds up
        // no other thread.
        options.status = [this](const TreeCopy::Status& status) {
            {
                std::lock_guard lock(mutex);
                events.push_back({status.what, status.stage, status.error, status.sourcePath(),
                                  status.destinationPath(), status.bytesCopied, status.changedWhileRead});
            }
            return hook ? hook(status) : Answer::Continue;
        };
        return options;
    }

    // Reads events without the lock, so it is only called once copy has returned.
    std::vector<Event> errors() const
    {
        std::vector<Event> found;
        std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                     [](const Event& e) { return e.stage == Stage::Error; });
        return found;
    }

    // Returns the position of the first match, or -1 if there is none, so two results can be
    // compared to order their events.
    std::ptrdiff_t indexOf(What what, Stage stage, const std::string& source) const
    {
        const auto found = std::find_if(events.begin(), events.end(), [&](const Event& e) {
            return e.what == what && e.stage == stage && e.source == source;
        });
        return found == events.end() ? -1 : found - events.begin();
    }
};

class TreeCopyTest : public ::testing::Test {
protected:
    // Zero workers runs the whole copy on the calling thread.
    int copy(Recorder& recorder, unsigned workers = 0)
    {
        return TreeCopy::copy(source, destination, kTreeFlags, recorder.options(workers));
    }

    test::TemporaryDirectory folder;
    fs::path source = folder / "source";
    fs::path destination = folder / "copy";
};

// The parameter is the worker count handed to Options.
class TreeCopyWorkersTest : public TreeCopyTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(TreeCopyWorkersTest, ReportsEveryItemAndGivesFoldersTheirMetadataAfterTheirContents)
{
    // Six folders, each with 30 files of 0 to 2900 bytes, an inner folder holding a 3 MiB file,
    // and a link "../0" to a sibling file.
    for (int f = 0; f < 6; ++f) {
        const fs::path sub = source / ("folder " + std::to_string(f)) / "inner";
        fs::create_directories(sub);
        for (int i = 0; i < 30; ++i)
            test::writeSeededFile(sub.parent_path() / std::to_string(i), std::size_t(100 * i), unsigned(i));
        test::writeSeededFile(sub / "media", 3 << 20, unsigned(f));
        fs::create_symlink("../0", sub / "link");
    }
    Recorder recorder;

    ASSERT_EQ(copy(recorder, GetParam()), 0);

    const auto& events = recorder.events;
    EXPECT_TRUE(recorder.errors().empty());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().what, What::Directory);
    EXPECT_EQ(events.front().source, source.string());
    EXPECT_EQ(events.back().what, What::DirectoryCleanup);
    EXPECT_EQ(events.back().source, source.string());
    // Each folder's clean-up comes after every event of the items inside it,
    // on whichever thread they ran.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].what != What::DirectoryCleanup)
            continue;
        const std::string prefix = events[i].source + "/";
        for (std::size_t j = i + 1; j < events.size(); ++j)
            EXPECT_NE(events[j].source.rfind(prefix, 0), 0u) << events[j].source << " after " << events[i].source;
    }
    // Each file: start, progress during its data, finish with its size.
    const std::string media = (source / "folder 2" / "inner" / "media").string();
    const auto start = recorder.indexOf(What::File, Stage::Start, media);
    const auto finish = recorder.indexOf(What::File, Stage::Finish, media);
    ASSERT_GE(start, 0);
    ASSERT_GT(finish, start);
    // 3 << 20 is 3145728, the whole file.
    EXPECT_EQ(events[std::size_t(finish)].bytes, 3 << 20);
    EXPECT_EQ(events[std::size_t(finish)].destination, (destination / "folder 2" / "inner" / "media").string());
    const auto progress = std::count_if(events.begin(), events.end(), [&](const Event& e) {
        return e.what == What::CopyData && e.stage == Stage::Progress && e.source == media;
    });
    EXPECT_GE(progress, 1);
    // An empty list of differences means contents, links and metadata all match the source.
    EXPECT_EQ(test::TreeSnapshot::differences(test::TreeSnapshot::of(source), test::TreeSnapshot::of(destination)),
              std::vector<std::string>{});
}

TEST_P(TreeCopyWorkersTest, QuitStopsEveryThreadAndLeavesFoldersAsTheyAre)
{
    for (int f = 0; f < 4; ++f) {
        fs::create_directories(source / std::to_string(f));
        for (int i = 0; i < 50; ++i)
            test::writeFile(source / std::to_string(f) / std::to_string(i), "x");
    }
    // Makes one source folder read-only. The quit must still leave the destination's folders in a
    // mode that can be removed.
    fs::permissions(source / "0", fs::perms(0555));
    Recorder recorder;
    std::atomic<int> finished{0};
    recorder.hook = [&](const TreeCopy::Status& status) {
        // Quits on the 20th finished file. The counter is atomic because workers call the hook
        // concurrently.
        if (status.what == What::File && status.stage == Stage::Finish && ++finished == 20)
            return Answer::Quit;
        return Answer::Continue;
    };

    EXPECT_EQ(copy(recorder, GetParam()), -ECANCELED);

    const auto quit = std::find_if(recorder.events.begin(), recorder.events.end(), [](const Event& e) {
        return e.what == What::File && e.stage == Stage::Finish;
    });
    ASSERT_NE(quit, recorder.events.end());
    // Each worker may finish the file it already holds, so up to 20 plus the worker count can
    // finish.
    EXPECT_LE(finished.load(), 20 + int(GetParam())) << "workers went on after the quit";
    // No Finish of the root's clean-up means the root never received its metadata.
    EXPECT_EQ(recorder.indexOf(What::DirectoryCleanup, Stage::Finish, source.string()), -1);
    struct stat status {};
    ASSERT_EQ(::stat(destination.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "a partial copy keeps its private, removable folders";
}

TEST_P(TreeCopyWorkersTest, QuitInsideALargeFileStopsBetweenItsSteps)
{
    fs::create_directories(source);
    test::writeSeededFile(source / "media.mov", 40 << 20, 1);
    Recorder recorder;
    // Quits at the first progress event, partway into the 40 MiB file.
    recorder.hook = [](const TreeCopy::Status& status) {
        return status.what == What::CopyData && status.stage == Stage::Progress ? Answer::Quit : Answer::Continue;
    };

    EXPECT_EQ(copy(recorder, GetParam()), -ECANCELED);

    // The partial file is left in place, shorter than 40 << 20 = 41943040 bytes.
    EXPECT_LT(fs::file_size(destination / "media.mov"), fs::file_size(source / "media.mov"));
    EXPECT_EQ(recorder.indexOf(What::File, Stage::Finish, (source / "media.mov").string()), -1);
}

// Names the two instances after the thread mode.
INSTANTIATE_TEST_SUITE_P(Workers, TreeCopyWorkersTest, ::testing::Values(0u, 2u),
                         [](const auto& info) { return info.param == 0 ? "OnTheCallingThread" : "WithWorkers"; });

TEST_F(TreeCopyTest, AFileThatVanishesIsAnErrorAndTheRestIsCopied)
{
    fs::create_directories(source / "folder");
    test::writeFile(source / "a", "a");
    test::writeFile(source / "b", "b");
    test::writeFile(source / "folder" / "c", "c");
    Recorder recorder;
    std::string removed;
    recorder.hook = [&](const TreeCopy::Status& status) {
        // The first file's Start removes the other top-level file and all of "folder". Exactly one
        // of a and b then vanishes before its turn, along with the folder.
        if (removed.empty() && status.what == What::File && status.stage == Stage::Start) {
            // Whichever comes first removes the other, and the folder, which
            // is entered after the files.
            removed = status.name == "a" ? "b" : "a";
            fs::remove(source / removed);
            fs::remove_all(source / "folder");
        }
        return Answer::Continue;
    };

    // The rest is still copied, but the copy reports the vanished items as -ENOENT.
    EXPECT_EQ(copy(recorder), -ENOENT);

    const auto errors = recorder.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].what, What::File);
    EXPECT_EQ(errors[0].source, (source / removed).string());
    // The second error belongs to the vanished folder.
    EXPECT_EQ(errors[1].what, What::RecursionError);
    EXPECT_FALSE(fs::exists(destination / removed));
    EXPECT_FALSE(fs::exists(destination / "folder"));
    EXPECT_TRUE(fs::exists(destination / (removed == "a" ? "b" : "a")));
}

// A library in use changes while it is copied: a file written during its
// read is read again; one that keeps changing keeps its last whole read and
// is reported, and the copy goes on.
TEST_F(TreeCopyTest, AFileWrittenWhileItIsCopiedIsReadAgainAndReportedWhenItKeepsChanging)
{
    // With one write, the second read sees "version 1" unchanged and keeps it. With
    // kChangedFileTries writes, every read sees a new write, so the last try's read is kept:
    // "version" followed by the try count minus one. Its Finish event then has changed set.
    for (const int writes : {1, TreeCopy::kChangedFileTries}) {
        SCOPED_TRACE(writes);
        fs::remove_all(source);
        fs::remove_all(destination);
        fs::create_directories(source);
        test::writeSeededFile(source / "growing", 10000, 1);
        test::writeFile(source / "still", "still");
        int written = 0;
        Recorder recorder;
        recorder.hook = [&](const TreeCopy::Status& status) {
            if (status.what == What::CopyData && status.stage == Stage::Progress && status.name == "growing"
                && written < writes)
                test::writeFile(source / "growing", "version " + std::to_string(++written));
            return Answer::Continue;
        };

        ASSERT_EQ(copy(recorder), 0);

        EXPECT_TRUE(recorder.errors().empty());
        std::ifstream copied(destination / "growing");
        const std::string content(std::istreambuf_iterator<char>(copied), {});
        EXPECT_EQ(content, "version " + std::to_string(writes == 1 ? 1 : writes - 1)) << "the last whole read";
        EXPECT_TRUE(fs::exists(destination / "still"));
        const auto finish = recorder.indexOf(What::File, Stage::Finish, (source / "growing").string());
        ASSERT_GE(finish, 0);
        EXPECT_EQ(recorder.events[std::size_t(finish)].changed, writes == TreeCopy::kChangedFileTries);
        // bytes counts the kept content, not the 10000 bytes first read.
        EXPECT_EQ(recorder.events[std::size_t(finish)].bytes, std::int64_t(content.size()));
    }
}

// A copy into a folder made for it leaves that folder writable until the
// caller gives it the metadata of a read-only source.
TEST_F(TreeCopyTest, APreparedFolderGetsItsMetadataOnlyWhenAskedFor)
{
    // The source is read-only, and the prepared destination at 450 is made private and writable.
    fs::create_directories(source / "inner");
    test::writeFile(source / "inner/file", "data");
    ::chmod((source / "inner").c_str(), 0555);
    ::chmod(source.c_str(), 0555);
    ASSERT_EQ(::mkdir(destination.c_str(), 0700), 0);
    Recorder recorder;
    auto options = recorder.options(0);
    // The destination already exists and keeps its 0700 mode until applyFolderMetadata is called.
    options.intoPreparedFolder = true;

    ASSERT_EQ(TreeCopy::copy(source, destination, kTreeFlags, options), 0);
    struct stat copied {};
    ASSERT_EQ(::stat(destination.c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((destination / "inner").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0555u) << "everything inside has its metadata";

    // Gives the destination root the source root's mode and modification time.
    ASSERT_EQ(TreeCopy::applyFolderMetadata(source, destination, kTreeFlags), 0);
    struct stat original {};
    ASSERT_EQ(::stat(source.c_str(), &original), 0);
    ASSERT_EQ(::stat(destination.c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0555u);
    EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
    // Both mode and nanosecond mtime must match. Write rights are then restored so the temporary
    // folder can be deleted.
    EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
    ::chmod(source.c_str(), 0755);
    ::chmod((source / "inner").c_str(), 0755);
    ::chmod(destination.c_str(), 0755);
    ::chmod((destination / "inner").c_str(), 0755);
}

// Closing the gate is what lets a cancelled copy be removed while its threads
// still run: from then on nothing is created, and the copy ends as cancelled.
TEST_F(TreeCopyTest, NothingIsCreatedOnceTheGateIsClosed)
{
    fs::create_directories(source / "sub");
    for (const char* name : {"a", "b", "c", "sub/d"})
        test::writeFile(source / name, name);
    fs::create_symlink("a", source / "link");
    WriteGate gate;
    Recorder recorder;
    recorder.hook = [&](const TreeCopy::Status& status) {
        // Closes the gate at the first file's Start, after the root has been made but before
        // anything inside it.
        if (status.what == What::File && status.stage == Stage::Start)
            gate.close();
        return Answer::Continue;
    };
    auto options = recorder.options(0);
    options.gate = &gate;

    EXPECT_EQ(TreeCopy::copy(source, destination, kTreeFlags, options), -ECANCELED);
    // The root exists yet holds nothing, not even the link or "sub". Cancellation through the gate
    // reports no error event.
    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_TRUE(recorder.errors().empty());
}

TEST_F(TreeCopyTest, ANameThatAppearsAtTheDestinationIsNeverWrittenTo)
{
    fs::create_directories(source / "sub");
    test::writeFile(source / "first", "1");
    test::writeFile(source / "sub" / "taken", "ours");
    Recorder recorder;
    recorder.hook = [&](const TreeCopy::Status& status) {
        // When "sub" is entered, a file and a link are planted at the destination under the names
        // the copy will use.
        if (status.what == What::Directory && status.stage == Stage::Start && status.name == "sub") {
            test::writeFile(destination / "sub" / "taken", "theirs");
            fs::create_symlink(folder / "outside", destination / "sub" / "link");
        }
        return Answer::Continue;
    };
    // The source's link has the same name as the planted one, so copying it collides.
    fs::create_symlink("first", source / "sub" / "link");

    // The copy fails with -EEXIST. The planted file keeps "theirs", the planted link is not
    // followed into "outside", and "first" was still copied.
    EXPECT_EQ(copy(recorder), -EEXIST);

    std::ifstream taken(destination / "sub" / "taken");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "theirs");
    EXPECT_FALSE(fs::exists(folder / "outside"));
    EXPECT_TRUE(fs::exists(destination / "first"));
}

TEST_F(TreeCopyTest, RenamingTheTreesMidwayDoesNotRedirectTheCopy)
{
    fs::create_directories(source / "deep" / "deeper");
    test::writeFile(source / "deep" / "deeper" / "file", "original");
    fs::create_directories(folder / "impostor" / "deep" / "deeper");
    test::writeFile(folder / "impostor" / "deep" / "deeper" / "file", "impostor");
    fs::create_directories(folder / "elsewhere");
    Recorder recorder;
    recorder.hook = [&](const TreeCopy::Status& status) {
        // On entering "deep", both trees are swapped. The source is moved and an impostor takes
        // its name; the destination is moved and replaced by a link to "elsewhere".
        if (status.what == What::Directory && status.stage == Stage::Start && status.name == "deep") {
            fs::rename(source, folder / "moved source");
            fs::rename(folder / "impostor", source);
            fs::rename(destination, folder / "moved copy");
            fs::create_symlink(folder / "elsewhere", destination);
        }
        return Answer::Continue;
    };

    EXPECT_EQ(copy(recorder), 0);

    // The result comes from the original tree and lands in the moved copy. The copy went on in the
    // folders it had already entered, not by their paths.
    std::ifstream copied(folder / "moved copy" / "deep" / "deeper" / "file");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "original");
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

TEST_F(TreeCopyTest, TreesDeeperThanTheLimitFailAndShallowerOnesCopy)
{
    // Builds depth nested "d" folders through openat, so no path grows long, and ends with an
    // empty "leaf". The calls' results are not checked.
    auto makeDepth = [](const fs::path& root, int depth) {
        fs::create_directories(root);
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < depth; ++level) {
            ::mkdirat(fd, "d", 0755);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        ::close(::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644));
        ::close(fd);
    };
    // Exactly kMaxDepth levels copy; one more fails with -ENAMETOOLONG.
    makeDepth(folder / "deepest allowed", TreeCopy::kMaxDepth);
    makeDepth(folder / "too deep", TreeCopy::kMaxDepth + 1);
    Recorder recorder;

    EXPECT_EQ(TreeCopy::copy(folder / "deepest allowed", folder / "copy 1", kTreeFlags, recorder.options(2)), 0);
    EXPECT_EQ(TreeCopy::copy(folder / "too deep", folder / "copy 2", kTreeFlags, recorder.options(2)), -ENAMETOOLONG);
}

TEST_F(TreeCopyTest, ADestinationInsideTheSourceIsNotCopiedIntoItself)
{
    fs::create_directories(source / "inner");
    test::writeFile(source / "file", "x");
    Recorder recorder;

    // Fails with -EINVAL, yet "file" is copied. The destination, met again as source/inner/copy,
    // is not copied into itself.
    EXPECT_EQ(TreeCopy::copy(source, source / "inner" / "copy", kTreeFlags, recorder.options(0)), -EINVAL);

    EXPECT_TRUE(fs::exists(source / "inner" / "copy" / "file"));
    EXPECT_FALSE(fs::exists(source / "inner" / "copy" / "inner" / "copy"));
}

TEST_F(TreeCopyTest, WithoutRecursionAFolderIsCopiedEmpty)
{
    fs::create_directories(source / "inner");
    fs::permissions(source, fs::perms(0750));
    Recorder recorder;

    // Without kRecursive only the root is made. It is empty but has the source's 0750 mode.
    EXPECT_EQ(TreeCopy::copy(source, destination, kTreeFlags & ~TreeCopy::kRecursive, recorder.options(0)), 0);

    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0750));
}

} // namespace
