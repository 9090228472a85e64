#include "base/ManualMainQueue.h"
#include "files/UnfinishedCopy.h"
#include "library/LibraryCopyJob.h"
#include "probe/LibraryBundle.h"
#include "support/LibraryFixture.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/ReadOnlyFolder.h"
#include "support/ReportFifo.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/LibraryOnShare.h"
#include "support/Skip.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::LibraryFixture;
using test::ReportFifo;
using test::StandinProcess;
using test::Subprocess;

// A program whose output is read while it runs, so a test can act on what it
// says. Waiting is for output, never for time; the limits only keep a broken
// program from hanging the test.
class LiveProcess {
public:
    explicit LiveProcess(const std::vector<std::string>& arguments)
    {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            std::vector<char*> argv;
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    ~LiveProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    pid_t pid() const { return pid_; }
    const std::string& out() const { return outText_; }
    const std::string& err() const { return errText_; }

    // Reads until `text` shows in standard output (or error); false when the
    // program ended or stayed silent for too long first.
    bool waitForOut(const std::string& text) { return waitFor(outText_, text); }
    bool waitForErr(const std::string& text) { return waitFor(errText_, text); }

    int wait()
    {
        while (readSome(60'000)) {}
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    bool waitFor(const std::string& stream, const std::string& text)
    {
        while (stream.find(text) == std::string::npos)
            if (!readSome(60'000))
                return stream.find(text) != std::string::npos;
        return true;
    }

    // Answers false once both streams have ended or nothing came in time.
    bool readSome(int timeoutMilliseconds)
    {
        pollfd fds[2] = {{outOpen_ ? out_ : -1, POLLIN, 0}, {errOpen_ ? err_ : -1, POLLIN, 0}};
        if (!outOpen_ && !errOpen_)
            return false;
        if (::poll(fds, 2, timeoutMilliseconds) <= 0)
            return false;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t length = ::read(fds[i].fd, buffer, sizeof buffer);
            if (length > 0)
                (i == 0 ? outText_ : errText_).append(buffer, static_cast<std::size_t>(length));
            else
                (i == 0 ? outOpen_ : errOpen_) = false;
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool outOpen_ = true;
    bool errOpen_ = true;
    std::string outText_;
    std::string errText_;
};

// The stand-in that the command's hand-over started, ended with the test.
struct LaunchedEditor {
    ~LaunchedEditor()
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    pid_t pid = -1;
};

// The names in `folder` that start with `prefix`.
std::vector<std::string> namesIn(const fs::path& folder, std::string_view prefix = {})
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().filename().string());
    return names;
}

bool namedLikeALibrary(const std::string& name)
{
    return name.ends_with(".fcpbundle");
}

bool straceWorks()
{
    return fs::exists("/usr/bin/strace")
        && Subprocess::run({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}).status == 0;
}

// The process that strace started.
pid_t tracedChild(pid_t strace)
{
    std::ifstream children("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

class CopyCommandTest : public testing::Test {
protected:
    std::string tolvane() const { return Subprocess::builtProgram("src/app/tolvane").string(); }

    // `arguments` run under strace, which applies `faults` (its -e options).
    std::vector<std::string> traced(const std::vector<std::string>& faults, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> line{"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
        for (const auto& fault : faults) {
            line.push_back("-e");
            line.push_back(fault);
        }
        line.push_back(tolvane());
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    fs::path copyIn(const fs::path& folder) const
    {
        return folder / ("Wedding " + LibraryCopyJob::copyFileNameSuffix() + ".fcpbundle");
    }

    // The hand-over reaches the stand-in through its desktop entry; it tells us what it holds.
    void awaitEditorHolding(const fs::path& copy)
    {
        editor.pid = std::stoi(fifo.waitForLine("pid ").substr(4));
        EXPECT_EQ(fifo.waitForLine("held "), "held " + copy.string());
    }

    test::ScopedXdgSession session;
    LibraryFixture library = LibraryFixture::typical(session.root() / "Projects/Wedding.fcpbundle");
    ReportFifo fifo{session.root() / "editor.fifo"};
    fs::path entry = StandinProcess::installDesktopEntry(session.dataHome(), {"--report", fifo.path().string()});
    LaunchedEditor editor;
};

TEST_F(CopyCommandTest, CopiesHandsOverThenWatchesUntilTheEditorClosedTheCopyAndDeletesIt)
{
    const fs::path folder = session.root() / "Copies";
    LiveProcess command({tolvane(), "copy", library.path().string(), "--to", folder.string()});
    const fs::path copy = copyIn(folder);
    awaitEditorHolding(copy);
    ASSERT_TRUE(command.waitForOut("has the copy open")) << command.out() << command.err();
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copy));

    ::kill(editor.pid, SIGTERM);
    fifo.waitForLine("released");
    EXPECT_EQ(command.wait(), 0) << command.out() << command.err();
    EXPECT_NE(command.out().find("Copying " + library.path().string() + "\n     to " + copy.string()),
              std::string::npos) << command.out();
    EXPECT_NE(command.out().find("Waiting for Final Cut Pro to open the copy"), std::string::npos);
    EXPECT_NE(command.out().find("it is deleted"), std::string::npos) << command.out();
    // Standard error is no terminal here: plain progress lines, no redrawing,
    // the last one at the whole.
    EXPECT_NE(command.err().find("Copied "), std::string::npos) << command.err();
    EXPECT_EQ(command.err().find('\r'), std::string::npos);
    const auto lastLine = command.err().substr(command.err().rfind("Copied "));
    EXPECT_NE(lastLine.find("(100%)"), std::string::npos) << command.err();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(LibraryBundle::libraryHasTLVNMarker(library.path()));
}

TEST_F(CopyCommandTest, WithoutWatchingItReturnsOnceTheCopyIsHandedOver)
{
    auto finished = Subprocess::run({tolvane(), "copy", library.path().string(), "--to", "original", "--no-watch"});
    const fs::path copy = copyIn(library.path().parent_path());
    EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    EXPECT_NE(finished.out.find("Handed the copy to Final Cut Pro."), std::string::npos);
    EXPECT_EQ(finished.out.find("Waiting"), std::string::npos);
    awaitEditorHolding(copy);
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copy));
}

TEST_F(CopyCommandTest, WithoutFinalCutProItSaysSoAndKeepsTheCopy)
{
    fs::remove(entry);
    auto finished = Subprocess::run({tolvane(), "copy", library.path().string(), "--to", "original"});
    const fs::path copy = copyIn(library.path().parent_path());
    EXPECT_EQ(finished.status, 1) << finished.out << finished.err;
    EXPECT_EQ(finished.out.find("Handed the copy"), std::string::npos) << finished.out;
    EXPECT_NE(finished.err.find("Final Cut Pro could not be started"), std::string::npos) << finished.err;
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copy));
}

TEST_F(CopyCommandTest, RefusesWhatIsNoLibraryAndArgumentsThatMakeNoSense)
{
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"copy"}, 2, "which library?"},
        {{"copy", library.path().string(), "--to"}, 2, "Missing value after '--to'"},
        {{"copy", library.path().string(), "--fast"}, 2, "Unknown option 'fast'"},
        {{"copy", library.path().string(), library.path().string()}, 2, "one library at a time"},
        {{"copy", (session.root() / "Projects/Missing.fcpbundle").string()}, 1, "no such library"},
        {{"copy", (session.root() / "Projects").string()}, 1, "not a Final Cut Pro library"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{tolvane()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto finished = Subprocess::run(arguments);
        EXPECT_EQ(finished.status, c.status) << c.says;
        EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(session.root() / "Projects"), fs::directory_iterator()), 1)
        << "nothing was copied";
}

// Ctrl-C must arrive while the copy runs: each kernel copy is slowed down by
// strace, so the copy outlasts the moment the interrupt is sent.
TEST_F(CopyCommandTest, CtrlCCancelsTheCopyAndRemovesWhatWasCopied)
{
    for (int i = 0; i < 8; ++i)
        library.addFile("Original Media/clip" + std::to_string(i) + ".mov", 4 * 1024 * 1024);
    if (!fs::exists("/usr/bin/strace") || Subprocess::run({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}).status != 0)
        TOLVANE_SKIP() << "strace cannot trace here";
    const fs::path folder = session.root() / "Copies";
    // The leak checker cannot run under a tracer; the sanitizer build keeps the others.
    test::ScopedEnvironment sanitizer("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    LiveProcess traced({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range", "-e",
                        "inject=copy_file_range:delay_exit=300000", tolvane(), "copy", library.path().string(),
                        "--to", folder.string()});
    ASSERT_TRUE(traced.waitForErr("Copied ")) << traced.out() << traced.err();
    ASSERT_EQ(namesIn(folder, UnfinishedCopy::kPrefix).size(), 2u) << "built under a name no library has";

    // The interrupt goes to the command, not to strace.
    const pid_t command = tracedChild(traced.pid());
    ASSERT_GT(command, 0);
    ::kill(command, SIGINT);

    EXPECT_EQ(traced.wait(), 130) << traced.out() << traced.err();
    EXPECT_NE(traced.out().find("Cancelled; nothing of the copy is left."), std::string::npos) << traced.out();
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_TRUE(fs::is_directory(folder)) << "the folder for copies stays";
}

// A copy from a share that stops answering midway: Ctrl-C still ends the
// command, which removes what it wrote without waiting for the share.
TEST_F(CopyCommandTest, CtrlCEndsACopyFromAShareThatStoppedAnswering)
{
    std::string whyNot;
    auto onShare = test::LibraryOnShare::mount(session.root(), "Wedding.fcpbundle", 200, {.delayMilliseconds = 2}, whyNot);
    if (!onShare)
        TOLVANE_SKIP() << whyNot;
    auto& share = onShare->share;
    const fs::path folder = session.root() / "Copies";
    LiveProcess command({tolvane(), "copy", onShare->path().string(), "--to", folder.string()});
    ASSERT_TRUE(command.waitForErr("Copied ")) << command.out() << command.err();
    share->hang();
    ASSERT_TRUE(share->waitUntilACallIsHeld());
    ::kill(command.pid(), SIGINT);

    EXPECT_TRUE(command.waitForOut("Cancelled; nothing of the copy is left.")) << command.out() << command.err();
    EXPECT_TRUE(namesIn(folder).empty());
    // The kernel lets a thread held in a call the share has taken go only
    // with the share's answer; only then is the process entirely gone.
    share->answer();
    EXPECT_EQ(command.wait(), 130) << command.out() << command.err();
}

// Each process takes its name before it creates its folder; strace holds the
// first creation of each back, so both have chosen before either creates.
TEST_F(CopyCommandTest, TwoCopiesStartedTogetherTakeTwoNames)
{
    if (!straceWorks())
        TOLVANE_SKIP() << "strace cannot trace here";
    fs::remove(entry);  // nothing to hand over to: each command ends after its copy
    const fs::path folder = session.root() / "Copies";
    fs::create_directories(folder);
    test::ScopedEnvironment sanitizer("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    const auto line = traced({"trace=mkdir,mkdirat", "inject=mkdir,mkdirat:delay_enter=2000000:when=1"},
                             {"copy", library.path().string(), "--to", folder.string(), "--no-watch"});
    Subprocess first(line);
    Subprocess second(line);
    const auto one = first.wait();
    const auto other = second.wait();

    for (const auto* finished : {&one, &other})
        EXPECT_NE(finished->err.find("Final Cut Pro could not be started"), std::string::npos)
            << finished->out << finished->err;
    const fs::path next = folder / ("Wedding " + LibraryCopyJob::copyFileNameSuffix() + "-1.fcpbundle");
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copyIn(folder)));
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(next));
    EXPECT_EQ(LibraryFixture::empty(copyIn(folder)).fileCount(), LibraryFixture::empty(next).fileCount());
}

// The library is in use: one file is written all the time while the copy,
// slowed down by strace, reads it.
TEST_F(CopyCommandTest, FilesThatKeepChangingAreCopiedAsLastReadAndNamed)
{
    if (!straceWorks())
        TOLVANE_SKIP() << "strace cannot trace here";
    fs::remove(entry);  // strace would wait for the editor it started
    const fs::path busy = library.path() / "11-30-25/Original Media/clip.mov";
    Subprocess writer({"/bin/sh", "-c", "while :; do date +%N >> '" + busy.string() + "'; sleep 0.01; done"});
    test::ScopedEnvironment sanitizer("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    auto finished = Subprocess::run(traced({"trace=copy_file_range,pread64", "inject=copy_file_range,pread64:delay_exit=200000"},
                                           {"copy", library.path().string(), "--to", "original", "--no-watch"}));
    writer.signal(SIGKILL);
    writer.wait();

    EXPECT_NE(finished.err.find("Final Cut Pro could not be started"), std::string::npos) << finished.err;
    EXPECT_NE(finished.out.find("kept changing while they were copied"), std::string::npos) << finished.out;
    EXPECT_NE(finished.out.find("  " + busy.string() + "\n"), std::string::npos) << finished.out;
    const fs::path copy = copyIn(library.path().parent_path());
    EXPECT_TRUE(LibraryBundle::libraryHasTLVNMarker(copy));
    EXPECT_GE(fs::file_size(copy / "11-30-25/Original Media/clip.mov"), 4096u);
}

// Each failure says what went wrong and where, and speaks of a partial copy
// only when there is one.
TEST_F(CopyCommandTest, AFullOrReadOnlyDestinationSaysWhyAndWhere)
{
    library.addFile("Original Media/large.mov", 2 * 1024 * 1024);
    const fs::path folder = session.root() / "Small";
    fs::create_directories(folder);
    const auto run = [&] {
        auto finished = Subprocess::run({tolvane(), "copy", library.path().string(), "--to", folder.string()});
        std::cerr << finished.err;
        return finished;
    };
    auto full = test::runOnSmallFileSystem(folder, "size=1m", [&] {
        auto finished = run();
        const fs::path unfinished = folder / UnfinishedCopy::kPrefix;
        const bool says = finished.status == 1 && finished.err.find("No space left on device") != std::string::npos
            && finished.err.find(unfinished.string()) != std::string::npos
            && finished.err.find("What was copied stays at " + unfinished.string()) != std::string::npos;
        const auto names = namesIn(folder);
        if (std::any_of(names.begin(), names.end(), namedLikeALibrary))
            return 2;
        return says ? 0 : 1;
    });
    if (!full)
        TOLVANE_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(*full, 0) << "the disk-full failure names its cause and what it left, under a name no library has";

    auto readOnly = test::runWithReadOnlyFolder(folder, [&] {
        auto finished = run();
        const bool says = finished.status == 1
            && finished.err.find("Read-only file system: " + copyIn(folder).string()) != std::string::npos
            && finished.err.find("stays at") == std::string::npos;
        return says ? 0 : 1;
    });
    ASSERT_TRUE(readOnly.has_value());
    EXPECT_EQ(*readOnly, 0) << "a copy that could not begin names the folder and leaves nothing behind";
    EXPECT_TRUE(fs::is_empty(folder));
}

// The main thread is held inside a system call (as on a hung share): the
// interrupt ends the command without waiting for the call, so nothing of the
// copy begins. (The tracer keeps its held thread until the delay is over, so
// the end shows in what the command did, not in when.)
TEST_F(CopyCommandTest, CtrlCEndsTheCommandWhileItIsStuck)
{
    if (!straceWorks())
        TOLVANE_SKIP() << "strace cannot trace here";
    const fs::path folder = session.root() / "New Folder";
    test::ScopedEnvironment sanitizer("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    LiveProcess held(traced({"trace=mkdir,mkdirat", "inject=mkdir,mkdirat:delay_enter=8000000:when=1"},
                            {"copy", library.path().string(), "--to", folder.string()}));
    // The folder is made on a background thread: any thread of the command may be the one held.
    auto makingFolder = [](pid_t child) {
        std::error_code error;
        for (const auto& thread : fs::directory_iterator("/proc/" + std::to_string(child) + "/task", error)) {
            std::ifstream syscall(thread.path() / "syscall");
            int number = -1;
            if (syscall >> number && (number == SYS_mkdir || number == SYS_mkdirat))
                return true;
        }
        return false;
    };
    pid_t command = 0;
    test::eventually([&] {
        const pid_t child = tracedChild(held.pid());
        if (child > 0 && makingFolder(child))
            command = child;
        return command > 0;
    }, std::chrono::seconds(60));
    ASSERT_GT(command, 0) << "the command never reached the folder's creation";
    ::kill(command, SIGINT);
    EXPECT_EQ(held.wait(), 128 + SIGINT) << held.out() << held.err();
    EXPECT_NE(held.out().find("Cancelled; nothing of the copy is left."), std::string::npos) << held.out();
    EXPECT_EQ(held.out().find("Copying"), std::string::npos) << held.out();
    EXPECT_FALSE(fs::exists(folder / copyIn(folder).filename()));
}

// A copy killed midway leaves nothing named like a library; the start-up
// sweep keeps it while its writer lives, and removes it once it is gone.
// strace slows each kernel copy down, so the kill lands while copying.
TEST_F(CopyCommandTest, ACopyKilledMidwayLeavesNoLibraryAndTheNextStartRemovesIt)
{
    for (int i = 0; i < 8; ++i)
        library.addFile("Original Media/clip" + std::to_string(i) + ".mov", 4 * 1024 * 1024);
    if (!straceWorks())
        TOLVANE_SKIP() << "strace cannot trace here";
    const fs::path folder = session.root() / "Copies";
    test::ScopedEnvironment sanitizer("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    LiveProcess writer(traced({"trace=copy_file_range", "inject=copy_file_range:delay_exit=300000"},
                              {"copy", library.path().string(), "--to", folder.string()}));
    ASSERT_TRUE(writer.waitForErr("Copied ")) << writer.out() << writer.err();
    const auto unfinished = namesIn(folder, UnfinishedCopy::kPrefix);
    ASSERT_EQ(unfinished.size(), 2u) << "the copy's folder and its owner file";
    const fs::path copy = folder / (unfinished[0].ends_with(UnfinishedCopy::kOwnerSuffix) ? unfinished[1] : unfinished[0]);

    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    const auto sweep = [&] {
        bool done = false;
        LibraryCopyJob::removeUnfinishedCopies([&] { done = true; });
        ASSERT_TRUE(queue->runUntil([&] { return done; }, 60));
    };
    sweep();
    EXPECT_TRUE(fs::is_directory(copy)) << "a copy being written is not removed";

    const pid_t command = tracedChild(writer.pid());
    ASSERT_GT(command, 0);
    ::kill(command, SIGKILL);
    writer.wait();
    const auto left = namesIn(folder);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), namedLikeALibrary));
    EXPECT_TRUE(fs::is_directory(copy)) << "killed midway";

    sweep();
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_TRUE(fs::is_empty(UnfinishedCopy::recordsFolder()));
}

TEST_F(CopyCommandTest, AfterTheCopyMovedCtrlCNamesWhereItIsNow)
{
    const fs::path folder = session.root() / "Copies";
    LiveProcess command({tolvane(), "copy", library.path().string(), "--to", folder.string()});
    awaitEditorHolding(copyIn(folder));
    ASSERT_TRUE(command.waitForOut("has the copy open")) << command.out() << command.err();
    const fs::path moved = folder / "Renamed.fcpbundle";
    fs::rename(copyIn(folder), moved);
    ASSERT_TRUE(command.waitForOut("The copy is now at " + moved.string())) << command.out();
    ::kill(command.pid(), SIGINT);
    EXPECT_TRUE(command.waitForOut("Stopped watching; the copy stays at " + moved.string() + "\n")) << command.out();
    ::kill(editor.pid, SIGTERM);
    EXPECT_EQ(command.wait(), 130) << command.out() << command.err();
}

} // namespace
} // namespace tolvane
