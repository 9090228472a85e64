#pragma once

#include "base/Result.h"
#include "platform/PlistValue.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tolvane {

// What a property list may cost before it is parsed. Lists on shared storage
// are written by other machines, so nothing about them is trusted.
struct PropertyListLimits {
    std::size_t maxBytes = 16 * 1024 * 1024;
    // Arrays and dictionaries inside each other; an empty one adds no level.
    int maxDepth = 128;
    // Values once shared references of a binary list are expanded: a few
    // hundred bytes can otherwise stand for billions of values.
    std::size_t maxValues = 1'000'000;
};

// Reads property lists in the binary and the XML encoding, within limits.
class PropertyListReader {
public:
    enum class Error { NotFound, Unreadable, TooLarge, TooDeep, Malformed };
    using Limits = PropertyListLimits;

    static Result<PlistValue, Error> readFile(const std::filesystem::path& path, Limits limits = {});
    static Result<PlistValue, Error> parse(std::string_view bytes, Limits limits = {});

    static const char* describe(Error error);
};

} // namespace tolvane
