/*
 * Puts paths in lexically normal form and compares them component by component.
 */
#include "platform/PathComponents.h"

#include <algorithm>
#include <iterator>

namespace tolvane {

std::filesystem::path PathComponents::normal(const std::filesystem::path& path)
{
    auto result = path.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty last component. Here "a/b/" becomes
    // "a/b", while "/" has no relative part and stays as it is.
    if (!result.has_filename() && result.has_relative_path())
        result = result.parent_path();
    return result;
}

bool PathComponents::isWithin(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto inner = normal(path);
    auto outer = normal(folder);
    if (inner.is_absolute() != outer.is_absolute())
        return false;
    auto [innerStop, outerStop] = std::mismatch(inner.begin(), inner.end(), outer.begin(), outer.end());
    // A path is inside when every component of the folder matches the start of the path.
    // "/a/Trash2" differs from "/a/Trash" at its last component, so it is not inside.
    return outerStop == outer.end();
}

std::size_t PathComponents::count(const std::filesystem::path& path)
{
    auto normalized = normal(path);
    // "/a/b" counts three components: "/", "a" and "b".
    return static_cast<std::size_t>(std::distance(normalized.begin(), normalized.end()));
}

} // namespace tolvane
