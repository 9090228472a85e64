#pragma once

#include "base/Result.h"

#include <filesystem>
#include <variant>

namespace tolvane {

// Records a library in Final Cut Pro's list of recent libraries the way the
// editor does when it opens one. Used by the editor's stand-in and by tests.
class FCPRecentLibrariesWriter {
public:
    enum class Error {
        Unreadable,  // the file is there but holds no dictionary; it is left alone
        Unwritable,
    };

    // Puts a bookmark for library first in "FFRecentLibraries" of the
    // preference file and drops the entries that name the same library; the
    // other entries and keys stay. Written as a binary property list by atomic
    // rename; the file and its folder are made when missing.
    static Result<std::monostate, Error> noteRecentLibrary(const std::filesystem::path& preferenceFile,
                                                           const std::filesystem::path& library);
};

} // namespace tolvane
