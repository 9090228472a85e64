#pragma once

#include <filesystem>
#include <vector>

namespace tolvane {

// Where the freedesktop Trash keeps the items of a path's file system:
// $XDG_DATA_HOME/Trash for the file system of the user's data folder, and
// $topdir/.Trash/$uid or $topdir/.Trash-$uid on other mounts. Nothing is created.
class TrashLocations {
public:
    // The Trash folders an item at the absolute `path` would go to, symlinks
    // in their parents resolved; `path` need not exist. Empty when the path
    // is relative or its mount cannot be told.
    static std::vector<std::filesystem::path> trashFoldersFor(const std::filesystem::path& path);
};

} // namespace tolvane
