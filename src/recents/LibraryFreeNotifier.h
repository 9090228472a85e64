#pragma once

#include "base/Disposable.h"
#include "base/ObservableArray.h"
#include "base/WorkInProgress.h"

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

    // The libraries still waiting to become free, in the order their watches
    // began. A library leaves as soon as it is announced free, ends quietly or
    // is stopped; a notice awaiting its answer is no longer waiting.
    const ObservableArray<std::filesystem::path>& watching() const { return watching_; }
    std::vector<std::filesystem::path> libraries() const { return watching_.items(); }
    // Watches and notices that still await the user: the process that shows
    // them must stay until they are done, so each is work in progress
    // (WorkInProgress) until then.
    std::size_t pendingCount() const;

private:
    void becameFree(const std::filesystem::path& library);
    void done(const std::filesystem::path& library);
    void stopWaiting(const std::filesystem::path& library);

    struct Pending {
        Disposable subscription;
        WorkInProgress::Token work;
    };

    std::map<std::filesystem::path, Pending> watches_;
    ObservableArray<std::filesystem::path> watching_;
};

} // namespace tolvane
