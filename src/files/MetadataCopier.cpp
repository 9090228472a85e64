/*
 * Copies owner and group, mode, extended attributes with their access-control lists, and access
 * and modification times from a source item onto its new copy. The constructor gathers facts once:
 * the effective user and group, whether the process is root, the umask, and whether the
 * destination parent hands down a default ACL. Those facts let the copier skip calls whose result
 * creation already produced. applyToOpened works on open descriptors in the order owner,
 * attributes, mode, times. applyByName does the same by name for links and special files, but
 * copies no attributes. copyAttributes reads through readGrowing into per-thread buffers, so
 * threads sharing one const instance never share a buffer.
 */
#include "files/MetadataCopier.h"

#include "files/TreeCopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

// Any attribute whose name starts with this prefix counts as an ACL and is copied only under kAcl;
// every other attribute needs kXattr.
constexpr std::string_view kAclPrefix = "system.posix_acl_";
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The process's file-creation mask, read without changing it (umask(2) can
// only be read by setting it, which would race with other threads).
int readUmask()
{
    // The "e" mode is glibc's close-on-exec flag for the stream's descriptor.
    std::FILE* status = std::fopen("/proc/self/status", "re");
    // Without /proc the mask stays -1, and needsModeChange then always answers true.
    if (!status)
        return -1;
    int mask = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        // Lines other than the Umask line fail to match. The space in the format also skips the
        // tab after the colon. The value is octal, so "Umask:\t0022" yields 022.
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = int(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// Reads an attribute-name list or value into `buffer`, growing it as needed.
template <typename Read>
ssize_t readGrowing(std::vector<char>& buffer, Read read)
{
    // At most four rounds, because the list or value may grow between the size query and the next
    // read.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t length = read(buffer.data(), buffer.size());
        // Success, or any error other than a buffer that is too small, goes straight back with
        // errno intact.
        if (length >= 0 || errno != ERANGE)
            return length;
        // A query with no buffer answers the length needed right now.
        const ssize_t needed = read(nullptr, 0);
        if (needed < 0)
            return needed;
        // The 256 spare bytes absorb a small growth before the retry: a needed 5000 gives a
        // 5256-byte buffer.
        buffer.resize(std::size_t(needed) + 256);
    }
    // Four ERANGE answers in a row leave the caller with ERANGE, as for any failed read.
    errno = ERANGE;
    return -1;
}

} // namespace

// root_ is computed from user_, which is declared before it in the class and so is already set.
MetadataCopier::MetadataCopier(std::uint32_t flags, int destinationParent)
    : flags_(flags)
    , user_(::geteuid())
    , group_(::getegid())
    , root_(user_ == 0)
    , umask_(readUmask())
{
    // This is a size query on the parent's default ACL; a positive length means one exists.
    const ssize_t inherited = ::fgetxattr(destinationParent, kDefaultAcl, nullptr, 0);
    // ENODATA (no list) and EOPNOTSUPP (no attribute support) mean nothing is inherited. Any other
    // failure is counted as inheriting, which leads to removing lists and always setting modes.
    inheritsAcl_ = inherited > 0 || (inherited < 0 && errno != ENODATA && errno != EOPNOTSUPP);
}

mode_t MetadataCopier::creationMode(mode_t sourceMode) const
{
    // Without kStat, new items get 0666 less the umask. With kStat they get the source's
    // permission bits; the special bits are left to the later chmod.
    return wants(TreeCopy::kStat) ? (sourceMode & 0777) : 0666;
}

gid_t MetadataCopier::groupOfNewItems(const struct stat& folder) const
{
    // A set-group-ID folder gives new items its own group; elsewhere they get the process's
    // effective group.
    return (folder.st_mode & S_ISGID) ? folder.st_gid : group_;
}

bool MetadataCopier::needsModeChange(mode_t mode) const
{
    // chmod is skipped only when creation already gave the exact mode. For umask 022, mode 0755
    // has no bit removed by the umask and needs no call, while 0775 loses 020 and does.
    return umask_ < 0 || inheritsAcl_ || (mode & 07000) || (mode & mode_t(umask_) & 0777);
}

int MetadataCopier::changeOwner(int fd, const char* name, const struct stat& sourceStat, gid_t groupGiven) const
{
    // Only root gives an item away; anyone may try a group of their own.
    const uid_t user = root_ && sourceStat.st_uid != user_ ? sourceStat.st_uid : uid_t(-1);
    // The group is changed only when it differs from the one given at creation. An id of -1 leaves
    // that side unchanged.
    const gid_t group = sourceStat.st_gid != groupGiven ? sourceStat.st_gid : gid_t(-1);
    if (user == uid_t(-1) && group == gid_t(-1))
        return 0;
    // With a name, the entry itself is changed rather than a link's target; without one, the open
    // descriptor is changed.
    const int result = name ? ::fchownat(fd, name, user, group, AT_SYMLINK_NOFOLLOW) : ::fchown(fd, user, group);
    // EPERM and EINVAL are not errors: the copy simply keeps the owner and group it was created
    // with.
    if (result == 0 || errno == EPERM || errno == EINVAL)
        return 0;
    return errno;
}

void MetadataCopier::copyAttributes(int source, int destination, bool directory,
                                    const AttributeError& attributeError) const
{
    const bool wantAcl = wants(TreeCopy::kAcl);
    const bool wantOthers = wants(TreeCopy::kXattr);
    if (!wantAcl && !wantOthers)
        return;
    // The buffers persist per thread between calls and only ever grow, because one const copier
    // serves many threads.
    thread_local std::vector<char> names(4096);
    thread_local std::vector<char> value(4096);
    ssize_t length = readGrowing(names, [&](char* data, std::size_t size) { return ::flistxattr(source, data, size); });
    if (length < 0) {
        // A file system without attributes counts as having none. Other failures are reported, and
        // the loop then sees an empty list.
        if (errno != EOPNOTSUPP)
            attributeError(errno);
        length = 0;
    }
    bool hasAccessAcl = false;
    bool hasDefaultAcl = false;
    // The list is a run of NUL-terminated names. strnlen keeps the last name inside the returned
    // length.
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        const std::string_view view(name, ::strnlen(name, std::size_t(length - at)));
        at += ssize_t(view.size()) + 1;
        const bool acl = view.starts_with(kAclPrefix);
        // Noted so that an inherited list the source lacks can be removed below.
        hasAccessAcl = hasAccessAcl || view == kAccessAcl;
        hasDefaultAcl = hasDefaultAcl || view == kDefaultAcl;
        if (acl ? !wantAcl : !wantOthers)
            continue;
        const ssize_t size =
            readGrowing(value, [&](char* data, std::size_t capacity) { return ::fgetxattr(source, name, data, capacity); });
        if (size < 0) {
            // ENODATA means the attribute vanished after listing, so it is skipped without a
            // report.
            if (errno != ENODATA)
                attributeError(errno);
            continue;
        }
        // Flags 0 create or replace the attribute, so the source's list overwrites one the copy
        // inherited.
        if (::fsetxattr(destination, name, value.data(), std::size_t(size), 0) != 0)
            attributeError(errno);
    }
    // Only an inheriting parent can give the copy a list the source lacks. ENODATA means the list
    // is already absent.
    if (inheritsAcl_ && wantAcl) {
        if (!hasAccessAcl && ::fremovexattr(destination, kAccessAcl) != 0 && errno != ENODATA)
            attributeError(errno);
        // Default ACLs exist only on folders, so files never need this removal.
        if (directory && !hasDefaultAcl && ::fremovexattr(destination, kDefaultAcl) != 0 && errno != ENODATA)
            attributeError(errno);
    }
}

int MetadataCopier::applyToOpened(int source, int destination, const struct stat& sourceStat, gid_t groupGiven,
                                  const AttributeError& attributeError) const
{
    const bool directory = S_ISDIR(sourceStat.st_mode);
    if (wants(TreeCopy::kStat)) {
        // The owner comes first, before attributes and mode.
        if (int error = changeOwner(destination, nullptr, sourceStat, groupGiven))
            return error;
    }
    // After the owner: a change of owner clears capabilities kept in attributes.
    copyAttributes(source, destination, directory, attributeError);
    if (!wants(TreeCopy::kStat))
        return 0;
    // After the owner, which clears the set-user and set-group bits, and after
    // the access-control list, whose mask the mode then confirms. Folders are
    // created private and writable and always need theirs.
    if ((directory || needsModeChange(sourceStat.st_mode)) && ::fchmod(destination, sourceStat.st_mode & 07777) != 0)
        return errno;
    // Times are set last, in the access-then-modification order futimens expects, so no earlier
    // step changes them.
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    return ::futimens(destination, times) == 0 ? 0 : errno;
}

int MetadataCopier::applyByName(int folder, const char* name, const struct stat& sourceStat, gid_t groupGiven) const
{
    if (!wants(TreeCopy::kStat))
        return 0;
    if (int error = changeOwner(folder, name, sourceStat, groupGiven))
        return error;
    // Links are skipped because they have no mode of their own to set.
    if (!S_ISLNK(sourceStat.st_mode) && needsModeChange(sourceStat.st_mode)
        && ::fchmodat(folder, name, sourceStat.st_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0) {
        // Where chmod cannot avoid following links (EOPNOTSUPP), it is repeated with following
        // allowed, since this item is known not to be a link.
        if (errno != EOPNOTSUPP || ::fchmodat(folder, name, sourceStat.st_mode & 07777, 0) != 0)
            return errno;
    }
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    // AT_SYMLINK_NOFOLLOW sets a link's own times rather than its target's.
    return ::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

} // namespace tolvane
