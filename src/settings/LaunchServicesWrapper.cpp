#include "settings/LaunchServicesWrapper.h"

#include "probe/FinalCut.h"
#include "platform/DefaultApplications.h"
#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"

namespace tolvane {

std::string LaunchServicesWrapper::libraryContentType()
{
    return DefaultApplications::shared()->contentTypeForExtension(kLibraryExtension).value_or(std::string(kFallbackContentType));
}

bool LaunchServicesWrapper::registerDefaultHandler()
{
    const std::string contentType = libraryContentType();
    const std::string_view handler = Defaults::shared()->boolForKey(PreferenceKeys::openLibsWithTLVN)
        ? kApplicationBundleIdentifier
        : FinalCut::fcpBundleIdentifier;
    return DefaultApplications::shared()->setDefaultApplication(contentType, std::string(handler) + ".desktop");
}

} // namespace tolvane
