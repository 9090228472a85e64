#pragma once

#include "platform/PlistValue.h"

#include <span>
#include <string_view>

namespace tolvane {

// The registered defaults and the meaning of the stored destination.
class Preferences {
public:
    enum class Destination { Original, Videos, Custom };

    // The values of the destination key, compared exactly.
    static constexpr std::string_view kDestinationOriginal = "original";
    static constexpr std::string_view kDestinationVideos = "videos";
    static constexpr std::string_view kDestinationCustom = "custom";

    enum class Type { Boolean, Text };
    struct Entry {
        std::string_view key;
        Type type;
    };
    // The user's settings, the custom folder's empty key included; not the
    // windowing platform's own switch.
    static std::span<const Entry> entries();

    // "deleteTemps" true and "destination" "videos"; no other key has a default.
    static PlistValue::Dictionary registeredDefaults();
    static void registerDefaults();

    // Where the copy job makes copies: the stored text, "videos" when there is
    // none, and any text other than the three values counts as "videos".
    static Destination destination();
};

} // namespace tolvane
