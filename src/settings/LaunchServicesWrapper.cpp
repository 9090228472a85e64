// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/LaunchServicesWrapper.h"

#include "probe/FinalCut.h"
#include "platform/DefaultApplications.h"
#include "platform/Defaults.h"
#include "platform/DesktopIntegration.h"
#include "settings/PreferenceKeys.h"

namespace tolvane {

std::string LaunchServicesWrapper::libraryContentType()
{
    return DefaultApplications::shared()->contentTypeForExtension(kLibraryExtension).value_or(std::string(kFallbackContentType));
}

bool LaunchServicesWrapper::registerDefaultHandler()
{
    const std::string contentType = libraryContentType();
    const bool withTolvane = Defaults::shared()->boolForKey(PreferenceKeys::openLibsWithTLVN);
    // File managers enter folders whatever their type; their menus are the way in.
    DesktopIntegration().offerFileManagerActions(withTolvane);
    auto registry = DefaultApplications::shared();
    const std::string tolvane = std::string(kApplicationBundleIdentifier) + ".desktop";
    if (withTolvane)
        return registry->setDefaultApplication(contentType, tolvane);
    const std::string editor = std::string(FinalCut::fcpBundleIdentifier) + ".desktop";
    if (registry->hasApplication(editor))
        return registry->setDefaultApplication(contentType, editor);
    // Without the editor's entry, turning the option off still takes back what turning it on set.
    return registry->withdrawDefaultApplication(contentType, tolvane);
}

} // namespace tolvane
