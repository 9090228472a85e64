#pragma once

#include "base/Disposable.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace tolvane {

// "Notify me when it is free": watches libraries until they are free, then
// tells the user with a notification whose "Open" action opens the library
// through the shared document controller. A library that is renamed, moved
// to the Trash, deleted or unmounted meanwhile is let go without a word. Main
// thread only.
class LibraryFreeNotifier {
public:
    static constexpr const char* kOpenAction = "open";

    // The one notifier of the process, created on first use.
    static LibraryFreeNotifier& shared();

    LibraryFreeNotifier() = default;
    ~LibraryFreeNotifier();
    LibraryFreeNotifier(const LibraryFreeNotifier&) = delete;
    LibraryFreeNotifier& operator=(const LibraryFreeNotifier&) = delete;

    // Starts watching `library`; a library watched already is not watched twice.
    void watch(const std::filesystem::path& library);
    void stop(const std::filesystem::path& library);

    // The libraries being watched, and those whose notice still awaits the
    // user: the process that shows them must stay until they are done.
    std::vector<std::filesystem::path> libraries() const;
    std::size_t pendingCount() const;

private:
    void becameFree(const std::filesystem::path& library);
    void done(const std::filesystem::path& library);

    std::map<std::filesystem::path, Disposable> watches_;
};

} // namespace tolvane
