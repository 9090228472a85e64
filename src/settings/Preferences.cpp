/*
 * Lists the user's preference keys with their types, supplies the two registered defaults, and
 * maps the stored destination text onto the Destination enum.
 */
#include "settings/Preferences.h"

#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"

namespace tolvane {

std::span<const Preferences::Entry> Preferences::entries()
{
    static constexpr Entry kEntries[] = {
        {PreferenceKeys::setup, Type::Boolean},
        {PreferenceKeys::openAtLogin, Type::Boolean},
        {PreferenceKeys::openLibsWithTLVN, Type::Boolean},
        {PreferenceKeys::deleteTemps, Type::Boolean},
        {PreferenceKeys::destination, Type::Text},
        {PreferenceKeys::customFolder, Type::Text},
    };
    return kEntries;
}

PlistValue::Dictionary Preferences::registeredDefaults()
{
    return {
        {std::string(PreferenceKeys::deleteTemps), PlistValue::boolean(true)},
        {std::string(PreferenceKeys::destination), PlistValue::string(std::string(kDestinationVideos))},
    };
}

void Preferences::registerDefaults()
{
    Defaults::shared()->registerDefaults(registeredDefaults());
}

Preferences::Destination Preferences::destination()
{
    // Only the exact texts match. For example, "Original" with a capital letter, or an empty
    // value, falls through to Videos.
    const auto stored = Defaults::shared()->stringForKey(PreferenceKeys::destination);
    if (stored == kDestinationOriginal)
        return Destination::Original;
    if (stored == kDestinationCustom)
        return Destination::Custom;
    return Destination::Videos;
}

} // namespace tolvane
