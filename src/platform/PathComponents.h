#pragma once

#include <cstddef>
#include <filesystem>

namespace tolvane {

// Tests on paths made component by component, so that "/a/Trash2" is not
// inside "/a/Trash" the way a prefix test on the strings would have it.
class PathComponents {
public:
    // The lexically normal form without a trailing separator.
    static std::filesystem::path normal(const std::filesystem::path& path);

    // Whether `path` is `folder` or lies inside it, both taken lexically.
    static bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

    static std::size_t count(const std::filesystem::path& path);
};

} // namespace tolvane
