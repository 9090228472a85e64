/*
 * Provides the process-wide Alerts instance. Until setShared installs one, shared() passes
 * SharedInstance a factory for a fallback that prints the message and then the informative text to
 * standard error, each on its own line.
 */
#include "platform/Alerts.h"

#include "base/SharedInstance.h"

#include <cstdio>

namespace tolvane {

namespace {

class StandardErrorAlerts : public Alerts {
public:
    void showWarning(const std::string& message, const std::string& informative) override
    {
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), informative.c_str());
    }
};

SharedInstance<Alerts> sharedAlerts;

} // namespace

std::shared_ptr<Alerts> Alerts::shared()
{
    return sharedAlerts.get([] { return std::make_shared<StandardErrorAlerts>(); });
}

void Alerts::setShared(std::shared_ptr<Alerts> alerts)
{
    sharedAlerts.set(std::move(alerts));
}

} // namespace tolvane
