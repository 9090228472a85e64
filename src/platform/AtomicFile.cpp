/*
 * Writes files atomically and skips writes that would change nothing. write creates a uniquely
 * named temporary file in the target's folder, fills it, sets its permissions, flushes it and
 * renames it over the target. It then flushes the folder, ignoring any failure there. update first
 * compares the existing file's size, permissions and bytes with the new ones and calls write only
 * when something differs. Every failure is reported as an errno code plus a message naming the
 * step and the path.
 */
#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvane {

namespace {

using WriteResult = Result<std::monostate, AtomicFile::Error>;

// Builds the error message from the step, the path and the system's text for code, for example
// "create /tmp/.a.x1y2z3: Permission denied".
WriteResult failure(std::string_view step, const std::filesystem::path& path, int code)
{
    return WriteResult::failure(
        {code, std::string(step) + " " + path.string() + ": " + std::system_category().message(code)});
}

// Makes six characters from a 36-letter alphabet by taking the remainder and then dividing by 36
// on each step. A process-wide counter is mixed into each draw, so consecutive calls differ even
// when two generators yield the same word.
std::string randomSuffix()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 generator(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    unsigned bits = generator() ^ (counter++ * 2654435761u);
    for (int i = 0; i < 6; ++i, bits /= letters.size())
        suffix += letters[bits % letters.size()];
    return suffix;
}

// Keeps writing until every byte is accepted, because write may take only part of the buffer. A
// write interrupted by a signal (EINTR) is retried. A zero-byte write is reported as EIO so
// callers always find an errno set when this returns false.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

// The temporary file sits in the target's own folder so that rename stays on one file system. A
// bare file name uses ".", so "notes" gets a temporary name like "./.notes.k3j9q0".
WriteResult AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, std::optional<unsigned> mode)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    // Created with O_EXCL and mode 0666 so that the umask applies as it would
    // to any new file.
    std::filesystem::path temporary;
    int fd = -1;
    // Up to 100 names are tried. Only EEXIST, meaning the name is taken, leads to another try; any
    // other open error fails at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / ("." + path.filename().string() + "." + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            return failure("create", temporary, errno);
    }
    if (fd < 0)
        return failure("create", temporary, EEXIST);

    // errno is saved before close and unlink, which could overwrite it, so the reported code is
    // the one from the step that failed.
    auto abandon = [&](std::string_view step, const std::filesystem::path& subject) {
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return failure(step, subject, code);
    };

    if (!writeAll(fd, bytes))
        return abandon("write", temporary);
    struct stat existing {};
    // An explicit mode wins. Otherwise an existing target lends its permission bits, masked to
    // 07777. When stat fails, for example because the target is new, the temporary file keeps 0666
    // minus the umask.
    if (mode) {
        if (::fchmod(fd, *mode & 07777) != 0)
            return abandon("chmod", temporary);
    } else if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        return abandon("chmod", temporary);
    }
    // The data is flushed before the rename so the name never points at contents that are not yet
    // on disk.
    if (::fsync(fd) != 0)
        return abandon("fsync", temporary);
    // fd is cleared before the check so that abandon does not close it a second time. A failing
    // close can report a deferred write error.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return abandon("close", temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return abandon("rename", path);

    // The new contents are in place; flushing the folder only makes the rename
    // durable, and file systems that cannot do it say so with EINVAL.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return WriteResult::success({});
}

Result<bool, AtomicFile::Error> AtomicFile::update(const std::filesystem::path& path, std::string_view bytes,
                                                   std::optional<unsigned> mode)
{
    // With O_NOFOLLOW, a symbolic link at path fails to open, so the comparison is skipped and
    // write replaces the link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat status {};
        // Size, type and (only when a mode is given) permissions are compared before any read. A
        // file of a different size is never read.
        bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
                    && static_cast<std::size_t>(status.st_size) == bytes.size()
                    && (!mode || (status.st_mode & 07777) == (*mode & 07777));
        std::string contents(same ? bytes.size() : 0, '\0');
        std::size_t done = 0;
        // Reads exactly the expected number of bytes. If the file ends early, because read returns
        // 0 or fails, the file counts as different.
        while (same && done < contents.size()) {
            const ssize_t count = ::read(fd, contents.data() + done, contents.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                same = false;
            else
                done += static_cast<std::size_t>(count);
        }
        ::close(fd);
        // Identical contents answer false without touching the file. Any other outcome goes
        // through write and answers true on success.
        if (same && contents == bytes)
            return Result<bool, Error>::success(false);
    }
    auto written = write(path, bytes, mode);
    if (!written)
        return Result<bool, Error>::failure(written.error());
    return Result<bool, Error>::success(true);
}

} // namespace tolvane
