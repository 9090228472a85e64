#include "support/VirtualDisplay.h"

#include "support/Eventually.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::test {

namespace fs = std::filesystem;

namespace {

// Whether an X server runs with this number: its lock file names a living
// process. Servers that were killed leave their lock file and socket behind,
// and a new server takes their place without trouble.
long lockHolder(int number)
{
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = 0;
    return lock >> pid ? pid : 0;
}

// Whether something answers on the socket; an abstract name starts with a zero byte.
bool socketListens(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool listens = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (fd >= 0)
        ::close(fd);
    return listens;
}

std::string socketPath(int number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// Clients try the abstract socket first, which a server keeps even when a
// rival that lost the race for its number removed its lock file on the way out.
bool displayTaken(int number)
{
    const long pid = lockHolder(number);
    return (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
           || socketListens(std::string(1, '\0') + socketPath(number));
}

// Tests that run at once claim their numbers here before they start a server,
// so that no two of them race for one; the claim goes with the process.
int claim(int number)
{
    const auto path = "/tmp/tolvane-test-display-" + std::to_string(number) + ".lock";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    for (int number = 90; number < 190 && !server_; ++number) {
        const int claimed = claim(number);
        if (claimed < 0)
            continue;
        if (displayTaken(number)) {
            ::close(claimed);
            continue;
        }
        claim_ = claimed;
        const std::string socket = socketPath(number);
        name_ = ":" + std::to_string(number);
        // Only the socket in the file system: an abstract one outlives its lock file and
        // path while a server ends, and clients would try it first. No reset when the last
        // client leaves: a window manager that connects meanwhile would be turned away.
        server_.emplace(std::vector<std::string>{kXvfb, name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                                 "-nolisten", "local", "-noreset"},
                        Subprocess::Options{});
        // The server is ready once it holds the number's lock and accepts connections. One
        // that lost a race for the number ends, and the socket that listens is the winner's.
        auto ours = [&] { return lockHolder(number) == server_->pid() && socketListens(socket); };
        eventually([&] { return ours() || serverEnded(); }, std::chrono::seconds(10));
        if (serverEnded() || !ours()) {
            stop();
            ::close(std::exchange(claim_, -1));
        }
    }
    if (server_)
        display_.emplace("DISPLAY", name_.c_str());
}

// Ended with a signal it handles, the server removes its lock file and socket.
VirtualDisplay::~VirtualDisplay()
{
    display_.reset();
    stop();
    if (claim_ >= 0)
        ::close(claim_);
}

// Looked at without reaping it, which Subprocess::wait does.
bool VirtualDisplay::serverEnded() const
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(server_->pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0
           || info.si_pid != 0;
}

void VirtualDisplay::stop()
{
    if (!server_)
        return;
    server_->signal(SIGTERM);
    server_->wait();
    server_.reset();
}

std::string VirtualDisplay::xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"/usr/bin/timeout", "20", kXdotool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Subprocess::run(command).out;
}

VirtualDisplay::Geometry VirtualDisplay::windowGeometry(const std::string& window)
{
    Geometry geometry;
    std::istringstream shape(xdotool({"getwindowgeometry", "--shell", window}));
    for (std::string line; std::getline(shape, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X")
            geometry.x = value;
        else if (key == "Y")
            geometry.y = value;
        else if (key == "WIDTH")
            geometry.width = value;
        else if (key == "HEIGHT")
            geometry.height = value;
    }
    return geometry;
}

} // namespace tolvane::test
