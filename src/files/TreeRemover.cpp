#include "files/TreeRemover.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    bool isDirectory = false;  // a hint from the listing; the removal checks again
};

// A folder being emptied: its descriptor, the entries still to remove (taken
// from the back) and its own name in the folder above.
struct Frame {
    int fd = -1;
    std::vector<Entry> entries;
    std::string name;
    fs::path path;
};

class Frames {
public:
    ~Frames()
    {
        for (auto& frame : frames_)
            ::close(frame.fd);
    }
    std::vector<Frame>& operator*() { return frames_; }
    std::vector<Frame>* operator->() { return &frames_; }

private:
    std::vector<Frame> frames_;
};

// A copy keeps its library's folder modes, read-only ones included, so its
// owner may be refused the removal of what it holds. Inside the tree being
// removed, the owner opens such a folder up to itself first; a folder it does
// not own stays as it is and the removal fails as before.
bool grantOwnerAccess(int folderFd)
{
    struct stat status {};
    if (::fstat(folderFd, &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    return ::fchmod(folderFd, (status.st_mode & 07777) | S_IRWXU) == 0;
}

// The same for a folder that cannot be opened for reading: reached by an
// O_PATH descriptor, which needs no permission on the folder itself, and
// changed through its /proc entry, so a link put in its place is never
// followed.
bool grantOwnerAccessAt(int parentFd, const std::string& name)
{
    const int fd = ::openat(parentFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool granted = false;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        granted = ::chmod(procPath, (status.st_mode & 07777) | S_IRWXU) == 0;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return granted;
}

bool openAsFolder(int parentFd, const std::string& name, int& fd)
{
    auto open = [&] { return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); };
    fd = open();
    if (fd < 0 && errno == EACCES && grantOwnerAccessAt(parentFd, name))
        fd = open();
    return fd >= 0;
}

// Runs a change of the folder open at `folderFd` (removing one of its
// entries) once more after opening the folder up, when it was refused.
template <typename Change>
bool changeFolder(int folderFd, Change change)
{
    if (change() == 0)
        return true;
    if (errno != EACCES)
        return false;
    const int error = errno;
    if (!grantOwnerAccess(folderFd)) {
        errno = error;
        return false;
    }
    return change() == 0;
}

// Reads the whole listing before anything is removed: removing entries while
// a listing is being read may make it skip some.
bool listEntries(int fd, std::string_view removeLast, std::vector<Entry>& entries)
{
    int listingFd = ::dup(fd);
    if (listingFd < 0)
        return false;
    DIR* dir = ::fdopendir(listingFd);
    if (!dir) {
        ::close(listingFd);
        return false;
    }
    bool holdsLast = false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!removeLast.empty() && name == removeLast) {
            holdsLast = true;
            continue;
        }
        entries.push_back({std::string(name), entry->d_type == DT_DIR});
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        errno = readError;
        return false;
    }
    // Entries are taken from the back, so the one to remove last goes first.
    if (holdsLast)
        entries.insert(entries.begin(), Entry{std::string(removeLast), false});
    return true;
}

// Unlinking a folder answers EISDIR on Linux; POSIX also allows EPERM.
bool mayBeFolder(int error)
{
    return error == EISDIR || error == EPERM;
}

} // namespace

std::string TreeRemover::Failure::description() const
{
    return "\u201C" + path + "\u201D couldn\u2019t be removed: " + std::generic_category().message(error);
}

std::optional<TreeRemover::Failure> TreeRemover::removeItem(const fs::path& path)
{
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
    fs::path parent = absolute.parent_path();
    fs::path name = absolute.filename();
    if (name.empty() || name == "." || name == "..")
        return Failure{EINVAL, path.string()};
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return Failure{errno, path.string()};
    auto failure = removeAt(parentFd, name.string(), path);
    ::close(parentFd);
    return failure;
}

std::optional<TreeRemover::Failure> TreeRemover::removeAt(int parentFd, const std::string& name,
                                                          const fs::path& displayPath)
{
    if (::unlinkat(parentFd, name.c_str(), 0) == 0)
        return std::nullopt;
    const int unlinkError = errno;
    if (!mayBeFolder(unlinkError))
        return Failure{unlinkError, displayPath.string()};
    int fd = -1;
    if (!openAsFolder(parentFd, name, fd))
        return Failure{errno == ENOTDIR ? unlinkError : errno, displayPath.string()};
    auto failure = removeContents(fd, displayPath);
    ::close(fd);
    if (failure)
        return failure;
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0)
        return Failure{errno, displayPath.string()};
    return std::nullopt;
}

std::optional<TreeRemover::Failure> TreeRemover::removeContents(int folderFd, const fs::path& displayPath,
                                                                std::string_view removeLast)
{
    auto fail = [](int error, const fs::path& path) { return std::optional<Failure>(Failure{error, path.string()}); };

    Frames frames;
    const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fail(errno, displayPath);
    frames->push_back({fd, {}, {}, displayPath});
    if (!listEntries(fd, removeLast, frames->back().entries))
        return fail(errno, displayPath);

    while (!frames->empty()) {
        Frame& top = frames->back();
        if (top.entries.empty()) {
            // The outermost folder itself stays.
            if (frames->size() == 1)
                break;
            const int folderParent = (*frames)[frames->size() - 2].fd;
            const std::string folderName = top.name;
            const fs::path folderPath = top.path;
            ::close(top.fd);
            frames->pop_back();
            if (!changeFolder(folderParent, [&] { return ::unlinkat(folderParent, folderName.c_str(), AT_REMOVEDIR); })
                && errno != ENOENT)
                return fail(errno, folderPath);
            continue;
        }
        const Entry entry = std::move(top.entries.back());
        top.entries.pop_back();
        const fs::path entryPath = top.path / entry.name;

        if (!entry.isDirectory) {
            if (changeFolder(top.fd, [&] { return ::unlinkat(top.fd, entry.name.c_str(), 0); }) || errno == ENOENT)
                continue;
            if (!mayBeFolder(errno))
                return fail(errno, entryPath);
        }
        int childFd = -1;
        if (!openAsFolder(top.fd, entry.name, childFd)) {
            if (errno == ENOENT)
                continue;
            // Replaced by something that is not a folder since the listing: remove that instead.
            if ((errno == ENOTDIR || errno == ELOOP)
                && (::unlinkat(top.fd, entry.name.c_str(), 0) == 0 || errno == ENOENT))
                continue;
            return fail(errno, entryPath);
        }
        frames->push_back({childFd, {}, entry.name, entryPath});
        if (!listEntries(childFd, {}, frames->back().entries))
            return fail(errno, entryPath);
    }
    return std::nullopt;
}

} // namespace tolvane
