#pragma once

#include "platform/PropertyListReader.h"

#include <optional>
#include <string_view>

namespace tolvane {

// Measures the nesting and the number of values of a property list before the
// parser sees it: the parser recurses once per level and expands shared
// references of binary lists, so deep or self-multiplying input would crash
// it or keep it busy for ever. Also refuses dictionary keys holding a NUL,
// on which the parser aborts. Linear in the size of the input.
class PropertyListBounds {
public:
    // Nothing when the list stays within the limits, or when it is malformed
    // in a way that does not matter here (the parser rejects it then).
    static std::optional<PropertyListReader::Error> check(std::string_view bytes, const PropertyListLimits& limits);

    static bool isBinary(std::string_view bytes);

private:
    static std::optional<PropertyListReader::Error> checkBinary(std::string_view bytes, const PropertyListLimits& limits);
    static std::optional<PropertyListReader::Error> checkXml(std::string_view bytes, const PropertyListLimits& limits);
};

} // namespace tolvane
