#include "support/ReadOnlyFolder.h"

#include "support/ChildProcess.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

// The capabilities a user namespace grants would let the child past the
// permissions of its own files, which an ordinary user's process never gets.
bool dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

// A remount may not clear what the mount already imposes (in a user
// namespace it may not even try): those flags are kept.
unsigned long imposedFlags(const std::filesystem::path& folder)
{
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0)
        return 0;
    unsigned long flags = 0;
    if (status.f_flag & ST_NOSUID)
        flags |= MS_NOSUID;
    if (status.f_flag & ST_NODEV)
        flags |= MS_NODEV;
    if (status.f_flag & ST_NOEXEC)
        flags |= MS_NOEXEC;
    return flags;
}

} // namespace

std::optional<int> runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<int()>& body)
{
    return runChild(
        [&] {
            const bool root = ::geteuid() == 0;
            return (root ? ::unshare(CLONE_NEWNS) == 0 : enterUserNamespace(false))
                && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0
                && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | imposedFlags(folder),
                           nullptr)
                       == 0
                && (root || dropCapabilities());
        },
        body);
}

} // namespace tolvane::test
