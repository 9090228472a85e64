#include "app/SingleInstance.h"

#include "TestApplication.h"
#include "support/ScopedXdgSession.h"
#include "support/Subprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Request = SingleInstance::Request;
using Kind = SingleInstance::Request::Kind;

class SingleInstanceTest : public ::testing::Test {
protected:
    // Runs `tolvane ARGS` while this process listens, and answers its exit
    // status with the request that arrived here.
    std::pair<int, std::vector<Request>> startLater(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{Subprocess::builtProgram("src/app/tolvane").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Subprocess later(command, {.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}});
        received.clear();
        // The later start waits for this process to read its request.
        const QDeadlineTimer deadline(20000);
        while (received.empty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return {later.wait().status, received};
    }

    void listen(SingleInstance& primary)
    {
        ASSERT_EQ(primary.claim({}), SingleInstance::Outcome::Listening);
        primary.onRequest = [this](const Request& request) { received.push_back(request); };
    }

    ScopedXdgSession session;
    std::vector<Request> received;
};

QCoreApplication& application()
{
    return testApplication();
}

} // namespace

TEST_F(SingleInstanceTest, LaterStartsHandTheirRequestToTheRunningApplicationAndEnd)
{
    application();
    SingleInstance primary;
    EXPECT_EQ(QFileInfo(primary.socketPath()).absolutePath(),
              QDir(QString::fromStdString(session.runtimeDir().string())).canonicalPath());
    listen(primary);

    const QString here = QDir::currentPath();
    struct Case {
        std::vector<std::string> arguments;
        Request expected;
    };
    const std::vector<Case> cases{
        {{"Wedding.fcpbundle", "/srv/share/x/../Other.fcpbundle"},
         {Kind::Open, {here + QStringLiteral("/Wedding.fcpbundle"), QStringLiteral("/srv/share/Other.fcpbundle")}}},
        {{}, {Kind::Show, {}}},
        {{"--background"}, {Kind::Start, {}}},
    };
    for (const auto& c : cases) {
        const auto [status, requests] = startLater(c.arguments);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests.front(), c.expected) << requests.front().paths.join(u',').toStdString();
    }
}

TEST_F(SingleInstanceTest, SocketLeftByACrashIsTakenOver)
{
    application();
    const QByteArray path = QFile::encodeName(SingleInstance::defaultSocketPath());
    // What a killed instance leaves: a socket file that nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));

    EXPECT_FALSE(SingleInstance().forward({Kind::Show, {}}));
    SingleInstance primary;
    listen(primary);
    const auto [status, requests] = startLater({"/srv/A.fcpbundle"});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().paths, QStringList{QStringLiteral("/srv/A.fcpbundle")});
}

TEST_F(SingleInstanceTest, StartsAtTheSameMomentLeaveExactlyOneThatReceivesEveryRequest)
{
    // Children released together: forwarders end with 10, the one that
    // listens with 20 plus the number of requests it received.
    constexpr int kStarts = 4;
    int barrier[2];
    ASSERT_EQ(::pipe(barrier), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kStarts; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(barrier[1]);
            char byte;
            [[maybe_unused]] auto n = ::read(barrier[0], &byte, 1);
            auto& app = application();
            SingleInstance instance;
            int requests = 0;
            instance.onRequest = [&](const Request&) { ++requests; };
            const auto outcome = instance.claim({Kind::Open, {QStringLiteral("/lib/%1.fcpbundle").arg(i)}});
            if (outcome == SingleInstance::Outcome::Forwarded)
                ::_exit(10);
            if (outcome != SingleInstance::Outcome::Listening)
                ::_exit(1);
            const QDeadlineTimer deadline(30000);
            while (requests < kStarts - 1 && !deadline.hasExpired())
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
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{10, 10, 10, 20 + kStarts - 1}));
}
