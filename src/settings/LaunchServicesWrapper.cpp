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
    const std::string_view handler = withTolvane ? kApplicationBundleIdentifier : FinalCut::fcpBundleIdentifier;
    return DefaultApplications::shared()->setDefaultApplication(contentType, std::string(handler) + ".desktop");
}

} // namespace tolvane
