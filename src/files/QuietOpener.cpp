/*
 * Opens with O_NOATIME until the first EPERM for which a plain open then succeeds; after that,
 * every thread opens plainly.
 */
#include "files/QuietOpener.h"

#include <cerrno>
#include <fcntl.h>

namespace tolvane {

int QuietOpener::openAt(int folder, const char* name, int flags)
{
    if (noAccessTime_.load(std::memory_order_relaxed)) {
        const int fd = ::openat(folder, name, flags | O_NOATIME);
        if (fd >= 0 || errno != EPERM)
            return fd;
        const int plain = ::openat(folder, name, flags);
        // Turned off only when the plain open proves the flag was what was refused.
        if (plain >= 0)
            noAccessTime_.store(false, std::memory_order_relaxed);
        return plain;
    }
    return ::openat(folder, name, flags);
}

} // namespace tolvane
