/*
 * Answers each FUSE request by doing the same call on the mirrored folder's item, reached through
 * the folder's descriptor with the kernel path turned relative. Every handler first calls enter(),
 * so the shared ShareLink charges its round trip, and any hold from the hang flag, before the
 * folder is touched; read and write also charge their bytes. Handlers reach the MirrorFileSystem
 * through the FUSE context's private data, which init returns. An open file keeps a raw descriptor
 * in the file handle and an open folder a DIR pointer, each closed on release.
 */
#include "MirrorFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Works only on a FUSE thread inside a request or init, where private_data is the pointer given to
// fuse_new and then the object init returns.
MirrorFileSystem& self()
{
    return *static_cast<MirrorFileSystem*>(fuse_get_context()->private_data);
}

// Pays the round trip and answers the mirrored folder's descriptor.
int enter()
{
    // The delay and any hang come before any work on the folder, so a held call has changed
    // nothing yet.
    self().link().call();
    return self().root();
}

// The kernel's "/a/b" as a path relative to the mirrored folder.
std::string relative(const char* path)
{
    // Leading slashes go because an absolute path would make the *at calls ignore the root
    // descriptor; "//a/b" becomes "a/b".
    while (*path == '/')
        ++path;
    // The mount's own root, "/", becomes "." so it names the mirrored folder itself.
    return *path ? path : ".";
}

int result(int returned)
{
    // FUSE wants a negative errno on failure, so -1 maps to -errno and any success to 0; calls
    // whose positive result is a length do not use this.
    return returned < 0 ? -errno : 0;
}

// A descriptor that reaches the item itself, never a link's target, for the
// calls that exist only by path.
class ItemPath {
public:
    // O_PATH opens without needing read or write permission, and the /proc/self/fd path lets
    // path-only calls act on exactly this item; callers check valid() and then report errno.
    ItemPath(int root, const char* path)
        : fd_(::openat(root, relative(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC))
        , path_("/proc/self/fd/" + std::to_string(fd_))
    {
    }
    ~ItemPath()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    ItemPath(const ItemPath&) = delete;
    ItemPath& operator=(const ItemPath&) = delete;

    bool valid() const { return fd_ >= 0; }
    const char* path() const { return path_.c_str(); }

private:
    // -1 when the open failed; path_ then names no usable descriptor.
    int fd_;
    std::string path_;
};

void* init(fuse_conn_info*, fuse_config* config)
{
    // Inode numbers as the mirrored folder has them; an open file that is
    // removed keeps its data through its descriptor, not a hidden name.
    config->use_ino = 1;
    config->hard_remove = 1;
    auto& fileSystem = self();
    // The ready line goes out from init, which runs once the kernel has connected, so a waiting
    // test knows the mount answers.
    fileSystem.announceReady();
    return &fileSystem;
}

int getattr(const char* path, struct stat* status, fuse_file_info* file)
{
    const int root = enter();
    // With an open file, fstat on its descriptor still answers after the name is removed, which
    // hard_remove relies on.
    if (file)
        return result(::fstat(int(file->fh), status));
    return result(::fstatat(root, relative(path).c_str(), status, AT_SYMLINK_NOFOLLOW));
}

int readlink(const char* path, char* buffer, size_t size)
{
    const int root = enter();
    // Size zero leaves no room even for the terminator.
    if (size == 0)
        return -EINVAL;
    // One byte is kept for the terminator, which readlinkat does not write; with size 8 and the
    // target "abcdefghij" the answer is "abcdefg".
    const ssize_t length = ::readlinkat(root, relative(path).c_str(), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = 0;
    return 0;
}

int mknod(const char* path, mode_t mode, dev_t device)
{
    return result(::mknodat(enter(), relative(path).c_str(), mode, device));
}

int mkdir(const char* path, mode_t mode)
{
    return result(::mkdirat(enter(), relative(path).c_str(), mode));
}

int unlink(const char* path)
{
    return result(::unlinkat(enter(), relative(path).c_str(), 0));
}

int rmdir(const char* path)
{
    return result(::unlinkat(enter(), relative(path).c_str(), AT_REMOVEDIR));
}

int symlink(const char* target, const char* path)
{
    // The target is stored as given; only the new link's own path is made relative.
    return result(::symlinkat(target, enter(), relative(path).c_str()));
}

int rename(const char* from, const char* to, unsigned int flags)
{
    const int root = enter();
    // Flags such as RENAME_NOREPLACE or RENAME_EXCHANGE pass to renameat2 unchanged.
    return result(::renameat2(root, relative(from).c_str(), root, relative(to).c_str(), flags));
}

int link(const char* from, const char* to)
{
    const int root = enter();
    // Flags 0 makes linkat link a symbolic link itself rather than its target.
    return result(::linkat(root, relative(from).c_str(), root, relative(to).c_str(), 0));
}

int chmod(const char* path, mode_t mode, fuse_file_info* file)
{
    const int root = enter();
    if (file)
        return result(::fchmod(int(file->fh), mode));
    return result(::fchmodat(root, relative(path).c_str(), mode, AT_SYMLINK_NOFOLLOW));
}

int chown(const char* path, uid_t user, gid_t group, fuse_file_info* file)
{
    const int root = enter();
    if (file)
        return result(::fchown(int(file->fh), user, group));
    return result(::fchownat(root, relative(path).c_str(), user, group, AT_SYMLINK_NOFOLLOW));
}

int truncate(const char* path, off_t size, fuse_file_info* file)
{
    const int root = enter();
    if (file)
        return result(::ftruncate(int(file->fh), size));
    // Without an open file the item is opened write-only just to truncate it; O_NOFOLLOW makes a
    // final symbolic link fail instead of reaching its target.
    const int fd = ::openat(root, relative(path).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int answer = result(::ftruncate(fd, size));
    ::close(fd);
    return answer;
}

int utimens(const char* path, const struct timespec times[2], fuse_file_info* file)
{
    const int root = enter();
    if (file)
        return result(::futimens(int(file->fh), times));
    return result(::utimensat(root, relative(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int open(const char* path, fuse_file_info* file)
{
    // O_CREAT is masked off because creation comes through create; the descriptor becomes the
    // handle that read, write, flush and release use.
    const int fd = ::openat(enter(), relative(path).c_str(), (file->flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    file->fh = std::uint64_t(fd);
    return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* file)
{
    const int fd = ::openat(enter(), relative(path).c_str(), file->flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    file->fh = std::uint64_t(fd);
    return 0;
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    enter();
    // Reading comes before the charge, so only the bytes actually read are paid: 4096 asked with
    // 100 left charges 100.
    const ssize_t length = ::pread(int(file->fh), buffer, size, offset);
    if (length < 0)
        return -errno;
    self().link().transfer(std::uint64_t(length));
    return int(length);
}

int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    enter();
    // The whole requested size is charged before writing, even if pwrite then writes fewer bytes
    // or fails.
    self().link().transfer(size);
    const ssize_t length = ::pwrite(int(file->fh), buffer, size, offset);
    return length < 0 ? -errno : int(length);
}

int statfs(const char*, struct statvfs* status)
{
    // Reports the mirrored folder's file system, whatever path was asked.
    return result(::fstatvfs(enter(), status));
}

int flush(const char*, fuse_file_info* file)
{
    enter();
    // Errors that the mirrored folder's file system keeps until a close.
    const int copy = ::dup(int(file->fh));
    if (copy < 0)
        return -errno;
    return result(::close(copy));
}

int release(const char*, fuse_file_info* file)
{
    enter();
    ::close(int(file->fh));
    return 0;
}

int fsync(const char*, int dataOnly, fuse_file_info* file)
{
    enter();
    // A nonzero dataOnly picks fdatasync, which may skip metadata not needed to read the data
    // back.
    return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

int setxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    // A failed open, such as a missing item, returns before any attribute call.
    ItemPath item(enter(), path);
    if (!item.valid())
        return -errno;
    return result(::setxattr(item.path(), name, value, size, flags));
}

int getxattr(const char* path, const char* name, char* value, size_t size)
{
    ItemPath item(enter(), path);
    if (!item.valid())
        return -errno;
    // A size of 0 asks only for the value's length, which passes back unchanged.
    const ssize_t length = ::getxattr(item.path(), name, value, size);
    return length < 0 ? -errno : int(length);
}

int listxattr(const char* path, char* list, size_t size)
{
    ItemPath item(enter(), path);
    if (!item.valid())
        return -errno;
    const ssize_t length = ::listxattr(item.path(), list, size);
    return length < 0 ? -errno : int(length);
}

int removexattr(const char* path, const char* name)
{
    ItemPath item(enter(), path);
    if (!item.valid())
        return -errno;
    return result(::removexattr(item.path(), name));
}

int opendir(const char* path, fuse_file_info* file)
{
    // O_NOFOLLOW refuses a final symbolic link, so only a real folder is listed.
    const int fd = ::openat(enter(), relative(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        // errno is saved first because close may change it; on success fdopendir owns fd and
        // closedir closes it.
        const int error = errno;
        ::close(fd);
        return -error;
    }
    file->fh = reinterpret_cast<std::uintptr_t>(folder);
    return 0;
}

// The whole listing in one answer, with each item's attributes when the
// kernel asks for them, as network file systems list folders.
int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file, fuse_readdir_flags flags)
{
    enter();
    DIR* folder = reinterpret_cast<DIR*>(file->fh);
    ::rewinddir(folder);
    const bool plus = flags & FUSE_READDIR_PLUS;
    for (;;) {
        // Cleared so that a null entry can be told apart: end of the folder leaves errno 0 and
        // returns 0, a read error returns -errno.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry)
            return -errno;
        struct stat status {};
        auto fillFlags = fuse_fill_dir_flags(0);
        // Full attributes are marked with FUSE_FILL_DIR_PLUS only when fstatat succeeds;
        // otherwise, as for an item that vanished, only the inode and the type come from the
        // entry, DTTOIF turning DT_DIR into S_IFDIR.
        if (plus && ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            fillFlags = FUSE_FILL_DIR_PLUS;
        } else {
            status = {};
            status.st_ino = entry->d_ino;
            status.st_mode = mode_t(DTTOIF(entry->d_type));
        }
        // A nonzero answer from fill means its buffer is full, which ends the listing with ENOMEM.
        if (fill(buffer, entry->d_name, &status, 0, fillFlags) != 0)
            return -ENOMEM;
    }
}

int releasedir(const char*, fuse_file_info* file)
{
    enter();
    ::closedir(reinterpret_cast<DIR*>(file->fh));
    return 0;
}

int fsyncdir(const char*, int dataOnly, fuse_file_info* file)
{
    enter();
    const int fd = ::dirfd(reinterpret_cast<DIR*>(file->fh));
    return result(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

// A copy within the share stays on the server, as with the network file
// systems' server-side copy.
ssize_t copyFileRange(const char*, fuse_file_info* in, off_t inOffset, const char*, fuse_file_info* out, off_t outOffset,
                      size_t size, int flags)
{
    enter();
    loff_t from = inOffset;
    loff_t to = outOffset;
    // Local offsets are passed because copy_file_range advances them, leaving the descriptors' own
    // positions alone; no transfer is charged, so the copy uses no bandwidth.
    const ssize_t length = ::copy_file_range(int(in->fh), &from, int(out->fh), &to, size, unsigned(flags));
    return length < 0 ? -errno : length;
}

off_t lseek(const char*, off_t offset, int whence, fuse_file_info* file)
{
    enter();
    const off_t position = ::lseek(int(file->fh), offset, whence);
    return position < 0 ? -errno : position;
}

fuse_operations makeOperations()
{
    // Zero-filled, so every handler not set below stays null and FUSE treats it as not
    // implemented.
    fuse_operations operations {};
    operations.init = init;
    operations.getattr = getattr;
    operations.readlink = readlink;
    operations.mknod = mknod;
    operations.mkdir = mkdir;
    operations.unlink = unlink;
    operations.rmdir = rmdir;
    operations.symlink = symlink;
    operations.rename = rename;
    operations.link = link;
    operations.chmod = chmod;
    operations.chown = chown;
    operations.truncate = truncate;
    operations.utimens = utimens;
    operations.open = open;
    operations.create = create;
    operations.read = read;
    operations.write = write;
    operations.statfs = statfs;
    operations.flush = flush;
    operations.release = release;
    operations.fsync = fsync;
    operations.setxattr = setxattr;
    operations.getxattr = getxattr;
    operations.listxattr = listxattr;
    operations.removexattr = removexattr;
    operations.opendir = opendir;
    operations.readdir = readdir;
    operations.releasedir = releasedir;
    operations.fsyncdir = fsyncdir;
    operations.copy_file_range = copyFileRange;
    operations.lseek = lseek;
    return operations;
}

bool sessionEnding()
{
    fuse_context* context = fuse_get_context();
    // ShareLink's abandon test: true once the session has exited, as after an unmount or a signal,
    // so a call held by the hang flag stops waiting; a null context or fuse counts as not ending.
    return context && context->fuse && fuse_session_exited(fuse_get_session(context->fuse));
}

} // namespace

MirrorFileSystem::MirrorFileSystem(int root, ShareLink::Settings settings, int readyDescriptor)
    : root_(root), readyDescriptor_(readyDescriptor), link_(std::move(settings), sessionEnding)
{
}

MirrorFileSystem::~MirrorFileSystem()
{
    ::close(root_);
    if (readyDescriptor_ >= 0)
        ::close(readyDescriptor_);
}

const fuse_operations& MirrorFileSystem::operations()
{
    // Built once, on the first call, and shared by every session after it.
    static const fuse_operations operations = makeOperations();
    return operations;
}

void MirrorFileSystem::announceReady()
{
    if (readyDescriptor_ < 0)
        return;
    static const char line[] = "mounted\n";
    // The line is written once with no retry; the descriptor is then closed and set to -1, so
    // later calls and the destructor leave it alone.
    [[maybe_unused]] auto written = ::write(readyDescriptor_, line, sizeof line - 1);
    ::close(readyDescriptor_);
    readyDescriptor_ = -1;
}
