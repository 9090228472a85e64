/*
 * Two setters that each change a system setting together with its stored preference and return an
 * Outcome carrying a Failure. The login-item setter changes the system first and restores the
 * earlier state when the commit fails. The library setter commits first, because registration
 * reads the stored value.
 */
#include "settings/SystemIntegration.h"

#include "base/SystemLog.h"
#include "platform/Defaults.h"
#include "platform/LoginItems.h"
#include "settings/LaunchServicesWrapper.h"
#include "settings/PreferenceKeys.h"

namespace tolvane {

SystemIntegration::Outcome SystemIntegration::setWithOpenAtLogin(bool enabled)
{
    auto defaults = Defaults::shared();
    // This is checked before the login item is touched, so a store that cannot save leaves both
    // the system and the preference unchanged.
    if (!defaults->canStore()) {
        systemLog("The login item is left as it is: the preferences cannot be saved");
        return Outcome::failure(Failure::NotStored);
    }
    auto items = LoginItems::shared();
    const auto launcher = LaunchServicesWrapper::kLauncherBundleIdentifier;
    // The earlier state is captured so that a failed commit can restore it.
    const bool before = items->isEnabled(launcher);
    if (!items->setEnabled(launcher, enabled))
        return Outcome::failure(Failure::Refused);
    if (defaults->commitValue(PlistValue::boolean(enabled), PreferenceKeys::openAtLogin))
        return Outcome::success({});
    // It is restored only if it actually changed; if the item was already enabled and stays
    // enabled, there is nothing to undo. Either way the result is NotStored.
    if (before != enabled && !items->setEnabled(launcher, before))
        systemLog("The login item could not be put back after the preferences failed to save");
    return Outcome::failure(Failure::NotStored);
}

SystemIntegration::Outcome SystemIntegration::setWithOpenLibrariesWithTLVN(bool enabled)
{
    if (!Defaults::shared()->commitValue(PlistValue::boolean(enabled), PreferenceKeys::openLibsWithTLVN)) {
        systemLog("The default application for libraries is left as it is: the preferences cannot be saved");
        return Outcome::failure(Failure::NotStored);
    }
    // `registerDefaultHandler` reads "openLibsWithTLVN" from the defaults, so it must run after
    // the commit or it would register the previous choice.
    if (!LaunchServicesWrapper::registerDefaultHandler())
        return Outcome::failure(Failure::Refused);
    return Outcome::success({});
}

} // namespace tolvane
