#include "settings/SystemIntegration.h"

#include "platform/Defaults.h"
#include "platform/LoginItems.h"
#include "settings/LaunchServicesWrapper.h"
#include "settings/PreferenceKeys.h"

namespace tolvane {

bool SystemIntegration::setWithOpenAtLogin(bool enabled)
{
    if (!LoginItems::shared()->setEnabled(LaunchServicesWrapper::kLauncherBundleIdentifier, enabled))
        return false;
    Defaults::shared()->setBool(enabled, PreferenceKeys::openAtLogin);
    return true;
}

bool SystemIntegration::setWithOpenLibrariesWithTLVN(bool enabled)
{
    Defaults::shared()->setBool(enabled, PreferenceKeys::openLibsWithTLVN);
    return LaunchServicesWrapper::registerDefaultHandler();
}

} // namespace tolvane
