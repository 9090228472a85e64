/*
 * Exercises SingleInstance, the socket through which a later start of tolvane hands its request to
 * the one already running. In most tests this process claims the socket and records each Request
 * given to onRequest, while the built program is run as a later start. Other tests fork children
 * that claim at the same moment, or connect raw sockets that send bad frames or nothing at all.
 * Together they cover resolved paths and non-UTF-8 names, a stale socket file, a folder or an
 * overlong path where the socket belongs, another user on the abstract socket, running out of
 * descriptors, and dropped requests.
 */
#include "app/SingleInstance.h"

#include "TestApplication.h"
#include "app/RequestFrame.h"
#include "base/SystemLog.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/Skip.h"
#include "support/Subprocess.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

namespace fs = std::filesystem;
using Request = SingleInstance::Request;
using Kind = SingleInstance::Request::Kind;

// The zero-initialised struct leaves a NUL after the path, for any path shorter than sun_path.
sockaddr_un fileAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// A raw client of the running application's socket, as a misbehaving peer is.
int connectRaw(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = fileAddress(QFile::encodeName(path).toStdString());
    // Connecting fails when nothing listens at the path, and the function then returns -1.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end has closed the connection (reading what it sent, if anything).
bool closedByPeer(int fd)
{
    char buffer[64];
    // A non-blocking read tells the cases apart. Zero means an orderly close, and an error other
    // than would-block means a reset. Data, or nothing yet, counts as still open.
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The fixture holds a private XDG session, which gives the socket a runtime folder of its own, and
// the requests this process has received.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Runs `tolvane ARGS` while this process listens, and answers its exit
    // status with the request that arrived here.
    std::pair<int, std::vector<Request>> startLater(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{Subprocess::builtProgram("src/app/tolvane").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Both display variables are emptied, so the later start has no display to use.
        Subprocess later(command, {.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}});
        // The list is cleared first, so only this start's request counts.
        received.clear();
        // The later start waits for this process to read its request.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 20000)) << "no request arrived";
        // The exit status is collected only after the request has arrived, because the later start
        // does not end before its request is read.
        return {later.wait().status, received};
    }

    void listen(SingleInstance& primary)
    {
        ASSERT_EQ(primary.claim({}), SingleInstance::Outcome::Listening);
        primary.onRequest = [this](const Request& request) { received.push_back(request); };
    }

    // A later start still hands its library over.
    void expectServing()
    {
        const auto [status, requests] = startLater({"/srv/A.fcpbundle"});
        EXPECT_EQ(status, 0);
        EXPECT_EQ(requests, (std::vector<Request>{{Kind::Open, {"/srv/A.fcpbundle"}}}));
    }

    ScopedXdgSession session;
    std::vector<Request> received;
};

QCoreApplication& application()
{
    // Tests call this first, so the QCoreApplication exists before any SingleInstance is made.
    return testApplication();
}

// Starts that many processes at the same moment; answers their exit statuses,
// sorted: forwarders end with 10, the one that listens with 20 plus the
// number of requests it received.
std::vector<int> startTogether(int starts)
{
    // The pipe serves as a starting gate. Each child blocks reading it until the parent closes the
    // write end, which makes every read return at the same moment.
    int barrier[2];
    EXPECT_EQ(::pipe(barrier), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < starts; ++i) {
        const pid_t pid = ::fork();
        EXPECT_GE(pid, 0);
        if (pid == 0) {
            ::close(barrier[1]);
            char byte;
            [[maybe_unused]] auto n = ::read(barrier[0], &byte, 1);
            auto& app = application();
            SingleInstance instance;
            int requests = 0;
            instance.onRequest = [&](const Request&) { ++requests; };
            // Each child offers a distinct library path.
            const auto outcome = instance.claim({Kind::Open, {"/lib/" + std::to_string(i) + ".fcpbundle"}});
            // The exit code carries the outcome: 10 for forwarded, 1 for any other outcome, and 20
            // plus the number of requests for the listener. The listener waits up to 30 s for the
            // other starts' requests.
            if (outcome == SingleInstance::Outcome::Forwarded)
                ::_exit(10);
            if (outcome != SingleInstance::Outcome::Listening)
                ::_exit(1);
            const QDeadlineTimer deadline(30000);
            while (requests < starts - 1 && !deadline.hasExpired())
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            ::_exit(20 + requests);
        }
        children.push_back(pid);
    }
    ::close(barrier[0]);
    ::close(barrier[1]);  // releases every child at once

    std::vector<int> statuses;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that did not exit normally counts as -1.
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    // Sorting puts the listener's code last, since 20 and above exceeds 10.
    std::sort(statuses.begin(), statuses.end());
    return statuses;
}

} // namespace

TEST_F(SingleInstanceTest, LaterStartsHandTheirRequestToTheRunningApplicationAndEnd)
{
    application();
    SingleInstance primary;
    // The socket lies in the session's runtime folder; both sides are compared as canonical paths.
    EXPECT_EQ(QFileInfo(primary.socketPath()).absolutePath(),
              QDir(QString::fromStdString(session.runtimeDir().string())).canonicalPath());
    listen(primary);

    const std::string here = fs::current_path().string();
    // Names on a share need not be UTF-8: they arrive byte for byte.
    const std::string latin1 = "/srv/share/Montr\xe9" "al \xff\xfe.fcpbundle";
    struct Case {
        std::vector<std::string> arguments;
        Request expected;
    };
    // A relative name is resolved against the current folder and .. is folded away. No arguments
    // asks for Show, and --background asks for Start.
    const std::vector<Case> cases{
        {{"Wedding.fcpbundle", "/srv/share/x/../Other.fcpbundle", latin1},
         {Kind::Open, {here + "/Wedding.fcpbundle", "/srv/share/Other.fcpbundle", latin1}}},
        {{}, {Kind::Show, {}}},
        {{"--background"}, {Kind::Start, {}}},
    };
    for (const auto& c : cases) {
        const auto [status, requests] = startLater(c.arguments);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(requests, std::vector<Request>{c.expected});
    }
}

TEST_F(SingleInstanceTest, SocketLeftByACrashIsTakenOver)
{
    application();
    const QByteArray path = QFile::encodeName(SingleInstance::defaultSocketPath());
    // What a killed instance leaves: a socket file that nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = fileAddress(path.toStdString());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));

    // Forwarding fails because nobody listens. Claiming afterwards has to take the stale file
    // over.
    EXPECT_FALSE(SingleInstance().forward({Kind::Show, {}}));
    SingleInstance primary;
    listen(primary);
    expectServing();
}

TEST_F(SingleInstanceTest, StartsAtTheSameMomentLeaveExactlyOneThatReceivesEveryRequest)
{
    constexpr int kStarts = 4;
    // With 4 starts, three forward and exit with 10, and one listens, receives the other three
    // requests and exits with 23.
    EXPECT_EQ(startTogether(kStarts), (std::vector<int>{10, 10, 10, 20 + kStarts - 1}));
}

// Where no socket can be made at its place, the processes meet on an abstract
// one of the user's instead of each running alone.
TEST_F(SingleInstanceTest, AFolderAtTheSocketsPlaceOrARuntimePathTooLongForASocketStillGiveOneInstance)
{
    constexpr int kStarts = 3;
    const std::vector<int> oneListensAndHearsTheOthers{10, 10, 20 + kStarts - 1};
    {
        SCOPED_TRACE("a folder where the socket goes");
        const fs::path socket = session.runtimeDir() / "io.tolvane.Tolvane.socket";
        // The folder has content, so it cannot be replaced by simply removing an empty directory.
        fs::create_directories(socket / "inside");
        EXPECT_EQ(startTogether(kStarts), oneListensAndHearsTheOthers);
        EXPECT_TRUE(fs::is_directory(socket / "inside")) << "the folder is not ours to remove";
    }
    {
        SCOPED_TRACE("a runtime folder whose path is too long for a socket address");
        // Two 60-character levels make the socket path longer than sun_path can hold, as the check
        // below confirms.
        const fs::path deep = session.root() / std::string(60, 'r') / std::string(60, 'u');
        fs::create_directories(deep);
        // Owner-only permissions, as the XDG base directory rules ask of a runtime folder.
        fs::permissions(deep, fs::perms::owner_all);
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", deep.c_str());
        EXPECT_GT(QFile::encodeName(SingleInstance::defaultSocketPath()).size(), qsizetype(sizeof(sockaddr_un::sun_path)));
        EXPECT_EQ(startTogether(kStarts), oneListensAndHearsTheOthers);
    }
}

TEST_F(SingleInstanceTest, TheAbstractSocketServesOnlyThisUser)
{
    application();
    fs::create_directories(session.runtimeDir() / "io.tolvane.Tolvane.socket");
    SingleInstance primary;
    listen(primary);
    // The folder at the socket's place forces the fallback to the abstract socket.
    ASSERT_TRUE(primary.listensOnAbstractSocket());

    // Another user can reach an abstract socket: the running application must turn it away.
    const std::string name = primary.abstractName();
    const auto stranger = runAsAnotherUser([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract address is a NUL byte followed by the name. The length counts exactly those
        // bytes, because abstract names carry no terminator.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
            return 1;
        const std::string frame = RequestFrame::encode({std::uint8_t(Kind::Open), {"/stranger.fcpbundle"}});
        // The send only has to deliver the bytes; refusing them is up to the listener.
        return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size()) ? 0 : 2;
    });
    // An empty result means the process could not run as another user.
    if (!stranger)
        TOLVANE_SKIP() << "only root can run a process as another user";
    ASSERT_EQ(*stranger, 0) << "the stranger could not even send its request";
    // The stranger's request came first; only this user's arrives.
    expectServing();
}

TEST_F(SingleInstanceTest, ManyIdleConnectionsKeepNoRealRequestOut)
{
    application();
    SingleInstance primary;
    listen(primary);
    // Few descriptors to spare, as a busy application may have.
    rlimit limits{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    const rlimit saved = limits;
    // This process keeps only 200 descriptors, far fewer than the idle connections about to
    // arrive.
    limits.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);

    // A child of the same user opens more connections than that, sends nothing and stays.
    constexpr int kIdle = 1054;
    int done[2];
    int stay[2];
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    // O_CLOEXEC keeps these pipe ends out of the tolvane started later, so closing them here is
    // the only thing the holder waits for.
    ASSERT_EQ(::pipe2(stay, O_CLOEXEC), 0);
    const std::string path = QFile::encodeName(primary.socketPath()).toStdString();
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(done[0]);
        ::close(stay[1]);
        rlimit own = saved;
        // The child raises its own limit to kIdle plus 64, capped at the hard maximum, so that it
        // can hold every connection itself.
        own.rlim_cur = std::max<rlim_t>(own.rlim_cur, std::min<rlim_t>(own.rlim_max, kIdle + 64));
        ::setrlimit(RLIMIT_NOFILE, &own);
        const sockaddr_un address = fileAddress(path);
        int opened = 0;
        // Each connected descriptor stays open on purpose; all of them close when the child exits.
        for (; opened < kIdle; ++opened) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
                break;
        }
        // The child reports 'y' only if every connection succeeded.
        const char count = opened == kIdle ? 'y' : 'n';
        [[maybe_unused]] auto w = ::write(done[1], &count, 1);
        char byte;
        // The child blocks until the parent closes stay[1], so the connections stay idle through
        // the check below.
        [[maybe_unused]] auto r = ::read(stay[0], &byte, 1);
        ::_exit(0);
    }
    ::close(done[1]);
    ::close(stay[0]);
    pollfd holderDone{done[0], POLLIN, 0};
    // poll with a zero timeout runs inside qWaitFor, so the listener keeps accepting while the
    // child connects.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::poll(&holderDone, 1, 0) == 1; }, 60000));
    char opened = 0;
    EXPECT_EQ(::read(done[0], &opened, 1), 1);
    EXPECT_EQ(opened, 'y') << "the idle connections were not all taken";

    expectServing();

    ::close(stay[1]);
    ::close(done[0]);
    ::waitpid(holder, nullptr, 0);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(SingleInstanceTest, AcceptFailingForWantOfDescriptorsDoesNotEndListening)
{
    application();
    SingleInstance primary;
    listen(primary);
    ScopedLogCapture log;
    Subprocess later({Subprocess::builtProgram("src/app/tolvane").string(), "/srv/A.fcpbundle"},
                     {.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}});
    // No descriptor left for this process: the lowest free one is the limit.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit limits{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    const rlimit saved = limits;
    limits.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    // Waiting runs the event loop, so the listener tries to accept the pending start, fails and
    // logs it.
    const bool failed = QTest::qWaitFor([&] { return log.contains("Unable to accept"); }, 10000);
    // The limit is restored first; after that the same pending connection must still be accepted.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(failed) << "accept() never failed";

    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 10000)) << "the socket was given up";
    EXPECT_EQ(later.wait().status, 0);
    EXPECT_EQ(received, (std::vector<Request>{{Kind::Open, {"/srv/A.fcpbundle"}}}));
}

TEST_F(SingleInstanceTest, OversizedOrTricklingRequestsAreDroppedAndTheApplicationKeepsServing)
{
    application();
    SingleInstance primary;
    // A 200 ms limit lets the trickling case be dropped quickly.
    primary.setRequestTimeLimit(std::chrono::milliseconds(200));
    listen(primary);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string tooLong = "\x10\x00\x00\x00" + std::string(64 * 1024, 'x');  // announces 256 MB
    // Only the first seven bytes of a valid frame are sent, and then nothing more.
    const std::string trickle = RequestFrame::encode({std::uint8_t(Kind::Show), {"/srv/A.fcpbundle"}}).substr(0, 7);
    // A complete frame is followed by extra bytes.
    const std::string trailing = RequestFrame::encode({std::uint8_t(Kind::Show), {}}) + "more";
    const std::string badKind = RequestFrame::encode({7, {}});
    for (const Case& c : {Case{"announces more than the cap", tooLong}, Case{"stops half-way", trickle},
                          Case{"sends past its frame", trailing}, Case{"asks for no known kind", badKind}}) {
        SCOPED_TRACE(c.name);
        received.clear();
        const int fd = connectRaw(primary.socketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
        // Each bad connection must be closed by the listener, never left open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return closedByPeer(fd); }, 10000)) << "the connection was kept";
        ::close(fd);
        // None of the bad requests may reach onRequest, and a normal start must still be served
        // afterwards.
        EXPECT_TRUE(received.empty());
        expectServing();
    }
}
