/*
 * Starts a private dbus-daemon session bus, reading the bus address and the daemon's pid from the
 * first two lines its forking start prints, and sends SIGTERM to that pid on destruction. A
 * missing daemon binary, a failing status or short output leaves the address empty, so ok()
 * reports false. call() and nameHasOwner() run gdbus against whatever bus DBUS_SESSION_BUS_ADDRESS
 * names.
 */
#include "support/PrivateSessionBus.h"

#include "support/Subprocess.h"

#include <csignal>
#include <filesystem>
#include <sstream>

namespace tolvane::test {

PrivateSessionBus::PrivateSessionBus()
{
    const std::filesystem::path daemon = "/usr/bin/dbus-daemon";
    if (!std::filesystem::exists(daemon))
        return;
    // The daemon forks and its first process ends once the bus is ready, saying where it is.
    const auto started = Subprocess::run(
        {daemon.string(), "--session", "--fork", "--print-address=1", "--print-pid=1"});
    std::istringstream lines(started.out);
    std::string pid;
    if (started.status != 0 || !std::getline(lines, address_) || !std::getline(lines, pid) || pid.empty()) {
        address_.clear();
        return;
    }
    pid_ = static_cast<pid_t>(std::stol(pid));
}

std::string PrivateSessionBus::call(const std::vector<std::string>& destinationPathMethodAndArguments)
{
    std::vector<std::string> command{kGdbus, "call", "--session"};
    const char* options[] = {"-d", "-o", "-m"};
    // The first three items get -d, -o and -m in turn, so {dest, path, method, arg} becomes -d
    // dest -o path -m method arg.
    for (size_t i = 0; i < destinationPathMethodAndArguments.size(); ++i) {
        if (i < 3)
            command.push_back(options[i]);
        command.push_back(destinationPathMethodAndArguments[i]);
    }
    return Subprocess::run(command).out;
}

bool PrivateSessionBus::nameHasOwner(const std::string& name)
{
    return call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", name})
               .find("true")
        != std::string::npos;
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
}

} // namespace tolvane::test
