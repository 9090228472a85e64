#pragma once

#include "files/QuietOpener.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

// Adds up the logical sizes of the regular files and symbolic links below an
// open directory. Items whose names begin with a dot are left out, hidden
// folders with everything in them; links are never followed. Folders and
// items that cannot be read are skipped. Folders are read without changing
// their access times where the owner allows.
//
// Several threads may call `work` on the same walk: they share the folders
// still to be read, reading each relative to its parent's descriptor.
class DirectorySizeWalk {
public:
    using Report = std::function<void(std::uint64_t total)>;

    // Takes ownership of `folder`. `running` receives rising running totals,
    // at most one per kFilesPerReport sized files or kSecondsPerReport
    // seconds; `finished` receives the final total once, when the last folder
    // has been read. Once `cancelled` is seen neither is called any more.
    DirectorySizeWalk(int folder, std::shared_ptr<const std::atomic<bool>> cancelled, Report running, Report finished);
    ~DirectorySizeWalk();
    DirectorySizeWalk(const DirectorySizeWalk&) = delete;
    DirectorySizeWalk& operator=(const DirectorySizeWalk&) = delete;

    // Reads folders until none is left or the walk is cancelled.
    void work();

    static constexpr std::uint64_t kFilesPerReport = 1024;
    static constexpr double kSecondsPerReport = 0.1;

private:
    struct Handle;
    struct Pending;
    struct Tally;

    void read(Pending folder, std::vector<char>& buffer, Tally& tally);
    void add(Tally& tally);
    bool isCancelled() const { return cancelled_->load(std::memory_order_relaxed); }

    std::shared_ptr<const std::atomic<bool>> cancelled_;
    QuietOpener opener_;
    Report running_;
    Report finished_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Pending> pending_;
    int reading_ = 0;
    int waiting_ = 0;
    bool done_ = false;

    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> sized_{0};
    std::mutex reportMutex_;
    std::uint64_t sizedAtReport_ = 0;
    std::uint64_t lastReportNanoseconds_ = 0;
};

} // namespace tolvane
