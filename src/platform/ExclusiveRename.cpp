/*
 * Renames without replacing, using the kernel's no-replace rename and falling back to a check
 * followed by a plain rename only when that flag is refused.
 */
#include "platform/ExclusiveRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane {

bool ExclusiveRename::renameAt(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return true;
    // Any other failure, EEXIST included, comes straight from renameat2 with its errno.
    if (errno != EINVAL)
        return false;
    struct stat existing {};
    // With AT_SYMLINK_NOFOLLOW, a dangling symlink at `to` still counts as taken.
    if (::fstatat(toFolder, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // Set by hand so that a taken name reports EEXIST, just as renameat2 would.
        errno = EEXIST;
        return false;
    }
    // Other fstatat errors keep their errno; only an absent name is renamed.
    if (errno != ENOENT)
        return false;
    return ::renameat(fromFolder, from, toFolder, to) == 0;
}

} // namespace tolvane
