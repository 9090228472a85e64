#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// Desktop notifications that can offer actions. The application installs the
// desktop's notification service (DBusNotifications); until one is installed,
// notices go to the system log so they are never lost.
class Notifications {
public:
    struct Action {
        std::string key;    // what the handler is told
        std::string label;  // what the user sees
        bool operator==(const Action&) const = default;
    };

    struct Notice {
        std::string title;
        std::string body;
        std::vector<Action> actions;
        bool operator==(const Notice&) const = default;
    };

    // Told, once, on the main thread, the key of the action the user picked,
    // or an empty key when the notice went away without one.
    using ActionHandler = std::function<void(const std::string& key)>;

    virtual ~Notifications() = default;

    // Shows `notice` without waiting for the user.
    virtual void post(const Notice& notice, ActionHandler onAction) = 0;

    static std::shared_ptr<Notifications> shared();
    // Installs `notifications` for the whole process; null brings back the default.
    static void setShared(std::shared_ptr<Notifications> notifications);
};

} // namespace tolvane
