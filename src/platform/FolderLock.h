#pragma once

#include <filesystem>

namespace tolvane {

// An exclusive lock on a folder, held while a file in it is read, changed and
// replaced, so that two processes updating the same file do not lose each
// other's changes. The lock is advisory: only writers that take it wait.
class FolderLock {
public:
    // Waits until the lock is free. A folder that cannot be opened gives no
    // lock; the update then goes on unguarded, as it would without one.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

} // namespace tolvane
