#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// Makes URL bookmark data in the layout macOS writes, as Final Cut Pro stores it
// in its list of recent libraries. Used by the editor's stand-in and by tests.
class BookmarkWriter {
public:
    // A bookmark naming `absolutePath` (read lexically: empty and "." components
    // are dropped, ".." removes the one before). `volumePath` is the mount point
    // that holds it; when empty it is "/Volumes/NAME" for paths under /Volumes,
    // else "/".
    static std::vector<uint8_t> bookmarkForPath(const std::string& absolutePath,
                                                const std::string& volumePath = {});
};

} // namespace tolvane
