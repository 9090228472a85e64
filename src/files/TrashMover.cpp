#include "files/TrashMover.h"

#include "platform/TrashLocations.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Opens `name` in `parentFd` as a folder, making it (private) when missing.
int openOrMakeFolder(int parentFd, const char* name)
{
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST)
        return -1;
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Claims a free name in the Trash by creating its record; answers the name.
std::optional<std::string> writeRecord(int infoFd, int filesFd, const std::string& name, const fs::path& path,
                                       int& error)
{
    const std::string record = "[Trash Info]\nPath=" + TrashMover::encodedPath(path)
                               + "\nDeletionDate=" + deletionDate() + "\n";
    for (int number = 1; number < 10000; ++number) {
        const std::string candidate = number == 1 ? name : name + "." + std::to_string(number);
        struct stat existing {};
        if (::fstatat(filesFd, candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const std::string infoName = candidate + ".trashinfo";
        const int fd = ::openat(infoFd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return std::nullopt;
        }
        const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        error = errno;
        if (::close(fd) != 0 || !written) {
            ::unlinkat(infoFd, infoName.c_str(), 0);
            return std::nullopt;
        }
        return candidate;
    }
    error = EEXIST;
    return std::nullopt;
}

} // namespace

std::string TrashMover::encodedPath(const fs::path& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char byte : path.native()) {
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
                           || byte == '-' || byte == '_' || byte == '.' || byte == '~' || byte == '/';
        if (plain) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

Result<fs::path, int> TrashMover::moveToTrash(int parentFd, const std::string& name, const fs::path& path)
{
    struct stat item {};
    if (::fstatat(parentFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return Result<fs::path, int>::failure(errno);
    int error = ENOENT;
    for (const auto& trash : TrashLocations::trashFoldersFor(path)) {
        // The parent is the user's data folder (made if missing) or a mount's top folder.
        std::error_code ignored;
        fs::create_directories(trash.parent_path(), ignored);
        const int parent = ::open(trash.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int trashFd = parent < 0 ? -1 : openOrMakeFolder(parent, trash.filename().c_str());
        const int filesFd = trashFd < 0 ? -1 : openOrMakeFolder(trashFd, "files");
        const int infoFd = trashFd < 0 ? -1 : openOrMakeFolder(trashFd, "info");
        struct stat files {};
        std::optional<fs::path> moved;
        if (filesFd < 0 || infoFd < 0) {
            error = errno;
        } else if (::fstat(filesFd, &files) != 0 || files.st_dev != item.st_dev) {
            error = EXDEV;
        } else if (auto claimed = writeRecord(infoFd, filesFd, name, path, error)) {
            if (::renameat(parentFd, name.c_str(), filesFd, claimed->c_str()) == 0) {
                moved = trash / "files" / *claimed;
            } else {
                error = errno;
                ::unlinkat(infoFd, (*claimed + ".trashinfo").c_str(), 0);
            }
        }
        for (int fd : {infoFd, filesFd, trashFd, parent}) {
            if (fd >= 0)
                ::close(fd);
        }
        if (moved)
            return Result<fs::path, int>::success(*moved);
    }
    return Result<fs::path, int>::failure(error);
}

} // namespace tolvane
