#include "probe/LibraryLock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvane {

namespace {

constexpr const char* kLockName = ".lock";

} // namespace

LibraryLock LibraryLock::take(const std::filesystem::path& library)
{
    return take(AT_FDCWD, (library / kLockName).c_str());
}

LibraryLock LibraryLock::takeAt(int packageFd)
{
    return take(packageFd, kLockName);
}

// Every lock that cannot be taken is refused, and so is a lock file that
// could not be opened for writing (read-only volume, no permission), as the
// editor could not open it either. Only a regular file is opened: opening a
// device, or following a link out of the package, could have effects of its own.
// The lock is tried on a read-only descriptor, because closing one opened for
// writing looks like a change to whoever watches the package (indexers, sync
// clients, other instances); NFS grants an exclusive lock only to a writer
// and answers EBADF, and only then is the file opened for writing.
LibraryLock LibraryLock::take(int folderFd, const char* lockPath)
{
    struct stat status {};
    if (::fstatat(folderFd, lockPath, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT || errno == ENOTDIR ? State::NoLockFile : State::Refused, -1};
    if (!S_ISREG(status.st_mode))
        return {State::Refused, -1};
    if (::faccessat(folderFd, lockPath, W_OK, AT_EACCESS) != 0)
        return {errno == ENOENT ? State::NoLockFile : State::Refused, -1};
    for (const int access : {O_RDONLY, O_RDWR}) {
        const int fd = ::openat(folderFd, lockPath, access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return {errno == ENOENT ? State::NoLockFile : State::Refused, -1};
        struct stat opened {};
        const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
        const int locked = regular ? ::flock(fd, LOCK_EX | LOCK_NB) : -1;
        const int error = errno;
        if (locked == 0)
            return {State::Held, fd};
        ::close(fd);
        if (!regular || error != EBADF)
            return {State::Refused, -1};
    }
    return {State::Refused, -1};
}

LibraryLock::~LibraryLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // releases the lock
}

LibraryLock::LibraryLock(LibraryLock&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1))
{
}

LibraryLock& LibraryLock::operator=(LibraryLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        state_ = other.state_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

} // namespace tolvane
