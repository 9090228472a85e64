#include "library/LibraryCopyJob.h"
#include "probe/LibraryBundle.h"
#include "support/LibraryFixture.h"
#include "support/ReportFifo.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/StandinProcess.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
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

class CopyCommandTest : public testing::Test {
protected:
    std::string tolvane() const { return Subprocess::builtProgram("src/app/tolvane").string(); }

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
    // Standard error is no terminal here: plain progress lines, no redrawing.
    EXPECT_NE(command.err().find("Copied "), std::string::npos) << command.err();
    EXPECT_EQ(command.err().find('\r'), std::string::npos);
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
        {{"copy", library.path().string(), "--to"}, 2, "--to needs"},
        {{"copy", library.path().string(), "--fast"}, 2, "unknown option --fast"},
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
        GTEST_SKIP() << "strace cannot trace here";
    const fs::path folder = session.root() / "Copies";
    // The leak checker cannot run under a tracer; the sanitizer build keeps the others.
    test::ScopedEnvironment sanitizer("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    LiveProcess traced({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range", "-e",
                        "inject=copy_file_range:delay_exit=300000", tolvane(), "copy", library.path().string(),
                        "--to", folder.string()});
    ASSERT_TRUE(traced.waitForErr("Copied ")) << traced.out() << traced.err();
    ASSERT_TRUE(fs::exists(copyIn(folder)));

    // The interrupt goes to the command, not to strace.
    std::ifstream children("/proc/" + std::to_string(traced.pid()) + "/task/" + std::to_string(traced.pid())
                           + "/children");
    pid_t command = 0;
    ASSERT_TRUE(children >> command);
    ::kill(command, SIGINT);

    EXPECT_EQ(traced.wait(), 130) << traced.out() << traced.err();
    EXPECT_NE(traced.out().find("Cancelled; nothing of the copy is left."), std::string::npos) << traced.out();
    EXPECT_FALSE(fs::exists(copyIn(folder)));
    EXPECT_TRUE(fs::is_directory(folder)) << "the folder for copies stays";
}

} // namespace
} // namespace tolvane
