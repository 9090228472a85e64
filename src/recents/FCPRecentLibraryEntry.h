#pragma once

#include "platform/PlistValue.h"

#include <optional>
#include <string>

namespace tolvane {

// One entry of Final Cut Pro's "FFRecentLibraries": a bookmark, or in some
// versions of the editor a dictionary holding it under "Bookmark".
class FCPRecentLibraryEntry {
public:
    // The absolute path the entry's bookmark names; nothing for an entry that
    // holds no bookmark or one that cannot be resolved.
    static std::optional<std::string> path(const PlistValue& entry);
};

} // namespace tolvane
