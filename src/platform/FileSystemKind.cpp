#include "platform/FileSystemKind.h"

#include <cerrno>
#include <cstdint>
#include <sys/statfs.h>

namespace tolvane {

namespace {

// The kernel's magic numbers (linux/magic.h and the file systems' own headers).
constexpr std::uint32_t kRemoteTypes[] = {
    0x65735546, // FUSE
    0x6969,     // NFS
    0x517b,     // SMB
    0xff534d42, // CIFS
    0xfe534d42, // SMB2/3
    0x5346414f, // AFS
    0x6b414653, // kAFS
    0x73757245, // Coda
    0x00c36400, // Ceph
    0x01021997, // 9P
    0x0bd00bd0, // Lustre
    0x47504653, // GPFS
    0x013111a8, // IBRIX
    0x19830326, // FhGFS/BeeGFS
};

} // namespace

bool FileSystemKind::isRemote(const std::filesystem::path& path)
{
    std::filesystem::path asked = path.empty() ? "." : path;
    for (;;) {
        struct statfs status {};
        if (::statfs(asked.c_str(), &status) == 0)
            return isRemoteType(status.f_type);
        if (errno != ENOENT)
            return false;
        auto parent = asked.parent_path();
        if (parent.empty())
            parent = ".";
        if (parent == asked)
            return false;
        asked = std::move(parent);
    }
}

bool FileSystemKind::isRemoteType(long type)
{
    for (const auto remote : kRemoteTypes) {
        if (static_cast<std::uint32_t>(type) == remote)
            return true;
    }
    return false;
}

} // namespace tolvane
