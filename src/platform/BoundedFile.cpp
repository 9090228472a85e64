/*
 * Reads a regular file into memory under a byte limit. An RAII descriptor wrapper closes the file
 * on every return. The open is non-blocking and an fstat check refuses anything that is not a
 * regular file. The read loop grows its buffer past the claimed size so that a file growing past
 * the limit is caught.
 */
#include "platform/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Owns one descriptor and closes it when destroyed. Copying is deleted, so it can never be closed
// twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

Result<std::string, BoundedFile::Error> BoundedFile::read(const std::filesystem::path& path, std::size_t maxBytes)
{
    using ReadResult = Result<std::string, Error>;
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; the S_ISREG check
    // below then refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        // ENOTDIR also means missing, because it occurs when a directory along the path is
        // actually a file.
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        return ReadResult::failure(missing ? Error::NotFound : Error::Unreadable);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return ReadResult::failure(Error::Unreadable);

    // The size the file claims is only a hint: it may grow while we read.
    std::string bytes;
    const std::size_t hint = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    // The extra byte lets a single read reveal a file longer than claimed. Example: with maxBytes
    // 10 and a claimed size of 4, the buffer starts at 5 bytes.
    bytes.resize(std::min(hint, maxBytes) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                return ReadResult::failure(Error::TooLarge);
            // Growth doubles the buffer but is capped at maxBytes + 1. In the example, a full
            // 5-byte buffer grows to min(4096, 11) = 11; if 11 bytes are filled, the file is
            // TooLarge.
            bytes.resize(std::min(std::max<std::size_t>(bytes.size() * 2, 4096), maxBytes + 1));
        }
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return ReadResult::failure(Error::Unreadable);
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    // Catches a file that ends exactly at the cap of maxBytes + 1 bytes.
    if (filled > maxBytes)
        return ReadResult::failure(Error::TooLarge);
    bytes.resize(filled);
    return ReadResult::success(std::move(bytes));
}

} // namespace tolvane
