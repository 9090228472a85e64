#pragma once

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace tolvane {

// Where the freedesktop Trash keeps the items of a path's file system:
// $XDG_DATA_HOME/Trash for the file system of the user's data folder, and
// $topdir/.Trash/$uid or $topdir/.Trash-$uid on other mounts. On a volume
// that other users share, a Trash folder someone else made could hand them
// what the user trashes: only folders that pass the checks below count.
// Nothing is created.
class TrashLocations {
public:
    struct Candidate {
        std::filesystem::path folder;
        // The folder is the user's own inside a shared ".Trash", which must
        // pass isUsableSharedTrash when it is opened.
        bool inSharedTrash = false;
    };

    // The Trash folders an item at the absolute `path` would go to, symlinks
    // in their parents resolved; `path` need not exist. Empty when the path
    // is relative or its mount cannot be told. A folder that exists is listed
    // only when it passes the checks; one that does not exist yet is listed
    // for the user to make.
    static std::vector<Candidate> candidatesFor(const std::filesystem::path& path);
    static std::vector<std::filesystem::path> trashFoldersFor(const std::filesystem::path& path);

    // A Trash folder of the user's, or its "files" or "info": a real folder
    // (not a link) that the user owns.
    static bool isOwnTrashFolder(const struct stat& status);
    // A top folder's ".Trash" shared by its users: a real folder with the
    // sticky bit, so that users cannot take each other's folders in it.
    static bool isUsableSharedTrash(const struct stat& status);
};

} // namespace tolvane
