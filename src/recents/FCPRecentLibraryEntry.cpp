/*
 * Resolves one entry to a path: it takes the entry's own data, else the data under "Bookmark", and
 * gives nothing if neither exists or resolving fails.
 */
#include "recents/FCPRecentLibraryEntry.h"

#include "platform/BookmarkResolver.h"

namespace tolvane {

std::optional<std::string> FCPRecentLibraryEntry::path(const PlistValue& entry)
{
    const auto* data = entry.asData();
    if (!data) {
        const auto* wrapped = entry.find("Bookmark");
        data = wrapped ? wrapped->asData() : nullptr;
    }
    if (!data)
        return std::nullopt;
    auto resolved = BookmarkResolver::resolve(*data);
    if (!resolved.ok())
        return std::nullopt;
    return std::move(resolved).value();
}

} // namespace tolvane
