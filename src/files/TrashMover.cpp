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

// Opens `name` in `parentFd` as a folder of the user's own, making it
// (private) when missing. A folder someone else made, or a link, is refused
// (EPERM): what goes in there would be theirs to read.
int openOwnFolder(int parentFd, const char* name)
{
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !TrashLocations::isOwnTrashFolder(status))) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The folder that holds a Trash folder: the user's data folder (made when
// missing), a mount's top folder, or a shared ".Trash", which must still be
// one that users cannot take each other's folders from.
int openTrashParent(const TrashLocations::Candidate& candidate)
{
    const fs::path parent = candidate.folder.parent_path();
    if (!candidate.inSharedTrash) {
        std::error_code ignored;
        fs::create_directories(parent, ignored);
    }
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && candidate.inSharedTrash
        && (::fstat(fd, &status) != 0 || !TrashLocations::isUsableSharedTrash(status))) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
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
    // The item keeps the name it had where it was, whatever its name in the folder now.
    const std::string trashName = path.filename().string();
    for (const auto& candidate : TrashLocations::candidatesFor(path)) {
        const fs::path& trash = candidate.folder;
        const int parent = openTrashParent(candidate);
        const int trashFd = parent < 0 ? -1 : openOwnFolder(parent, trash.filename().c_str());
        const int filesFd = trashFd < 0 ? -1 : openOwnFolder(trashFd, "files");
        const int infoFd = trashFd < 0 ? -1 : openOwnFolder(trashFd, "info");
        struct stat files {};
        std::optional<fs::path> moved;
        if (filesFd < 0 || infoFd < 0) {
            error = errno;
        } else if (::fstat(filesFd, &files) != 0 || files.st_dev != item.st_dev) {
            error = EXDEV;
        } else if (auto claimed = writeRecord(infoFd, filesFd, trashName, path, error)) {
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
