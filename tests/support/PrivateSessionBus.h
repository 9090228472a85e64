#pragma once

#include <string>
#include <sys/types.h>

namespace tolvane::test {

// A D-Bus session bus of the test's own (dbus-daemon --session), so that
// nothing reaches the desktop's bus. Stopped when the object dies.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool ok() const { return pid_ > 0 && !address_.empty(); }
    // What DBUS_SESSION_BUS_ADDRESS would say.
    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace tolvane::test
