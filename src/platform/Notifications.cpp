/*
 * Supplies the process-wide notification service. Its fallback writes each notice to the system
 * log and at once calls the handler with an empty key, as if the notice had closed without a
 * choice.
 */
#include "platform/Notifications.h"

#include "base/SharedInstance.h"
#include "base/SystemLog.h"

namespace tolvane {

namespace {

class LoggedNotifications : public Notifications {
public:
    void post(const Notice& notice, ActionHandler onAction) override
    {
        systemLog(notice.title + ": " + notice.body);
        if (onAction)
            onAction({});
    }
};

SharedInstance<Notifications> sharedNotifications;

} // namespace

std::shared_ptr<Notifications> Notifications::shared()
{
    return sharedNotifications.get([] { return std::make_shared<LoggedNotifications>(); });
}

void Notifications::setShared(std::shared_ptr<Notifications> notifications)
{
    sharedNotifications.set(std::move(notifications));
}

} // namespace tolvane
