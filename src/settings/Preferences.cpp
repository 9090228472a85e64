#include "settings/Preferences.h"

#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"

namespace tolvane {

void Preferences::registerDefaults()
{
    Defaults::shared()->registerDefaults({
        {std::string(PreferenceKeys::deleteTemps), PlistValue::boolean(true)},
        {std::string(PreferenceKeys::destination), PlistValue::string(std::string(kDestinationVideos))},
    });
}

Preferences::Destination Preferences::destination()
{
    const auto stored = Defaults::shared()->stringForKey(PreferenceKeys::destination);
    if (stored == kDestinationOriginal)
        return Destination::Original;
    if (stored == kDestinationCustom)
        return Destination::Custom;
    return Destination::Videos;
}

} // namespace tolvane
