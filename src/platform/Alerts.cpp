#include "platform/Alerts.h"

#include <cstdio>
#include <mutex>

namespace tolvane {

namespace {

class StandardErrorAlerts : public Alerts {
public:
    void showWarning(const std::string& message, const std::string& informative) override
    {
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), informative.c_str());
    }
};

std::mutex sharedMutex;
std::shared_ptr<Alerts> installed;

} // namespace

std::shared_ptr<Alerts> Alerts::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!installed)
        installed = std::make_shared<StandardErrorAlerts>();
    return installed;
}

void Alerts::setShared(std::shared_ptr<Alerts> alerts)
{
    std::lock_guard lock(sharedMutex);
    installed = std::move(alerts);
}

} // namespace tolvane
