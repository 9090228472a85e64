#pragma once

#include "base/Result.h"

#include <filesystem>
#include <string>

namespace tolvane {

// Moves an item into the freedesktop Trash of its own file system, with its
// ".trashinfo" record, so that file managers can put it back. The Trash
// folders are made, private, when missing; one that is not the user's own is
// not used. Nothing is ever copied: a Trash on another file system is not used.
class TrashMover {
public:
    // Moves the entry `name` of the folder open at `parentFd` into the Trash,
    // as the item at the absolute `path`: under that path's name, with a
    // record that puts it back there (`name` may be a name it was given for
    // the move). Answers where it went, or the errno of the last attempt (the
    // item is then where it was).
    static Result<std::filesystem::path, int> moveToTrash(int parentFd, const std::string& name,
                                                          const std::filesystem::path& path);

    // `path` as the "Path=" key of a ".trashinfo" record writes it: bytes
    // outside the unreserved set and "/" percent-encoded.
    static std::string encodedPath(const std::filesystem::path& path);
};

} // namespace tolvane
