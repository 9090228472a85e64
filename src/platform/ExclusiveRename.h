#pragma once

namespace tolvane {

// A rename that never replaces what is already at the new name.
class ExclusiveRename {
public:
    // Renames `from` in the folder open at `fromFolder` (or AT_FDCWD) to `to`
    // in `toFolder`. False with errno set, EEXIST when `to` is taken. Where the
    // file system cannot refuse to replace (EINVAL), the new name is looked
    // at first, which leaves a short window for an item made meanwhile.
    static bool renameAt(int fromFolder, const char* from, int toFolder, const char* to);
};

} // namespace tolvane
