#pragma once

#include "platform/Notifications.h"

#include <memory>
#include <string>

namespace tolvane {

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), with actions. When no
// service answers, the notice goes to the fallback (the tray's message) or,
// without one, to the system log. Names and paths in a notice are plain text
// and are shown as such. A notice is work in progress (WorkInProgress) until
// the service has taken it. Post on the main thread of a Qt application.
class DBusNotifications : public Notifications {
public:
    using Fallback = std::function<void(const Notice&, ActionHandler)>;

    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    // `connectionName` names a QDBusConnection made beforehand; empty means the session bus.
    explicit DBusNotifications(std::string connectionName = {});
    ~DBusNotifications() override;
    DBusNotifications(const DBusNotifications&) = delete;
    DBusNotifications& operator=(const DBusNotifications&) = delete;

    void setFallback(Fallback fallback);
    void post(const Notice& notice, ActionHandler onAction) override;

private:
    class Receiver;
    std::unique_ptr<Receiver> receiver_;
};

} // namespace tolvane
