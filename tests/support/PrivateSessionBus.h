#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace tolvane::test {

// A D-Bus session bus of the test's own (dbus-daemon --session), so that
// nothing reaches the desktop's bus. Stopped when the object dies.
class PrivateSessionBus {
public:
    static constexpr const char* kGdbus = "/usr/bin/gdbus";

    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool ok() const { return pid_ > 0 && !address_.empty(); }
    // What DBUS_SESSION_BUS_ADDRESS would say.
    const std::string& address() const { return address_; }

    // Calls a method on the session bus that DBUS_SESSION_BUS_ADDRESS names, and answers
    // what gdbus prints of the reply (empty on an error).
    static std::string call(const std::vector<std::string>& destinationPathMethodAndArguments);
    // Whether a program owns that name on that bus.
    static bool nameHasOwner(const std::string& name);

private:
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace tolvane::test
