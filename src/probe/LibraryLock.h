#pragma once

#include <filesystem>

namespace tolvane {

// The exclusive advisory lock on a package's ".lock", taken without waiting,
// as the editor takes it when it opens a library. The probe takes it and lets
// go at once; the deleter holds it while it removes a copy, so that the
// editor cannot open the copy meanwhile. Released when this goes.
class LibraryLock {
public:
    enum class State {
        NoLockFile,  // nothing to lock: the package has no ".lock"
        Held,
        Refused,     // held by someone else, or the file cannot be opened for writing
    };

    // Tries the lock of the package at `library`.
    static LibraryLock take(const std::filesystem::path& library);
    // Tries the lock of the package open at `packageFd`.
    static LibraryLock takeAt(int packageFd);

    ~LibraryLock();
    LibraryLock(LibraryLock&& other) noexcept;
    LibraryLock& operator=(LibraryLock&& other) noexcept;
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    State state() const { return state_; }

private:
    LibraryLock(State state, int fd) : state_(state), fd_(fd) {}
    static LibraryLock take(int folderFd, const char* lockPath);

    State state_;
    int fd_;
};

} // namespace tolvane
