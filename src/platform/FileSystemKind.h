#pragma once

#include <filesystem>

namespace tolvane {

// What kind of file system holds a path, for the work whose pace depends on it.
class FileSystemKind {
public:
    // Whether `path` (or, for a path that does not exist yet, the nearest
    // folder above it that does) lies on a network file system (NFS, SMB,
    // AFS, Ceph, 9P, ...) or one served through FUSE (sshfs, cloud drives),
    // where every call waits for an answer from elsewhere. False when the
    // file system cannot be asked.
    static bool isRemote(const std::filesystem::path& path);

    // The same for the magic number that statfs gives a file system.
    static bool isRemoteType(long type);
};

} // namespace tolvane
