#pragma once

#include "files/TreeCopy.h"
#include "files/WriteGate.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {

// Copies one file or one whole tree (a library package of many thousands of
// files and many gigabytes) from `fromPath` to `toPath`, where nothing may
// exist yet, with everything the file system keeps about each item. `start`
// does the work synchronously on the calling thread (the copy job calls it on
// the background pool) and reports to two callbacks on that same thread: the
// bytes copied so far, at most once per 0.1 second, and the end, once, after
// `state` holds the outcome. `cancel` may be called from any thread at any
// moment. An operation is used once. Finished means every item exists with
// its metadata and its data handed to the kernel, as with cp; nothing is
// synced, the copy being temporary and opened at once on this machine.
class AsyncCopyOperation {
public:
    enum class State : std::int8_t { Ready = 0, Copying = 1, Succeeded = 2, Failed = 3 };

    using FinishedCallback = std::function<void(AsyncCopyOperation&)>;
    using CopiedCallback = std::function<void(std::int64_t bytes)>;
    // Seconds on a steady scale.
    using Clock = std::function<double()>;

    static constexpr double kReportInterval = 0.1;
    static constexpr unsigned kWorkers = 2;

    AsyncCopyOperation(std::string fromPath, std::string toPath);
    AsyncCopyOperation(const AsyncCopyOperation&) = delete;
    AsyncCopyOperation& operator=(const AsyncCopyOperation&) = delete;

    // TreeCopy's flags: everything, exclusively, never following links, and
    // recursively when `fromPath` is a directory. Computed anew at each call.
    std::uint32_t flags() const;

    // Runs `main` unless the operation was cancelled before; marks it finished.
    void start();
    void main();
    void cancel();
    // Cancels, and waits only for the items being created at this moment:
    // from its return on, the copy adds nothing to the destination, even from
    // a thread stuck in a read of a share that carries on later, so the
    // destination can be removed without waiting for the copy to stop. Any thread.
    void cancelAndCloseDestination();
    bool isCancelled() const;
    bool isFinished() const;
    // Blocks until `start` has returned.
    void waitUntilFinished() const;

    State state() const { return state_.load(); }
    void setState(State state) { state_.store(state); }
    // 0 for success, otherwise the negated errno value of the first error
    // (-ECANCELED when cancelled).
    std::int32_t resultCode() const { return resultCode_.load(); }
    void setResultCode(std::int32_t code) { resultCode_.store(code); }
    // Set when the data of some file could not be copied.
    bool copyError() const { return copyError_.load(); }
    void setCopyError(bool error) { copyError_.store(error); }
    // Data bytes of the files completed so far.
    std::int64_t totalBytesCopied() const { return totalBytesCopied_.load(); }
    void setTotalBytesCopied(std::int64_t bytes) { totalBytesCopied_.store(bytes); }
    double lastReportedTime() const { return lastReportedTime_.load(); }
    void setLastReportedTime(double time) { lastReportedTime_.store(time); }
    const std::string& fromPath() const { return fromPath_; }
    const std::string& toPath() const { return toPath_; }
    // Free for the caller; the operation never reads it.
    std::shared_ptr<void> clientContext() const;
    void setClientContext(std::weak_ptr<void> context);

    // Either may be set or cleared from any thread; a cleared callback is not
    // called any more.
    void setFinishedCallback(FinishedCallback callback);
    void setCopiedCallback(CopiedCallback callback);

    // Before `start`: the clock that paces the progress reports, and how many
    // threads copy files besides the one that runs the operation (0: that
    // thread copies everything itself, in walk order). Unless set, kWorkers,
    // or more when either side lies on a share.
    void setClock(Clock clock);
    void setWorkers(unsigned workers);
    // Before `start`: `toPath` is an empty folder the caller made, which the
    // copy fills without giving it its metadata; the caller gives it later
    // with applyFolderMetadata.
    void setIntoPreparedFolder(bool prepared);
    // After a successful copy into a prepared folder: 0 or the errno value.
    int applyFolderMetadata() const;

    // The first error of the copy: its errno value and the item it concerns.
    struct Failure {
        int code = 0;
        std::string sourcePath;
        std::string destinationPath;
    };
    std::optional<Failure> firstFailure() const;
    // Source paths of the files that kept changing while they were read; their
    // copies hold the last whole read.
    std::vector<std::string> changedFiles() const;

private:
    TreeCopy::Answer status(const TreeCopy::Status& status);
    TreeCopy::Answer tick();
    void reportIfDue();

    const std::string fromPath_;
    const std::string toPath_;
    std::atomic<State> state_{State::Ready};
    std::atomic<std::int32_t> resultCode_{0};
    std::atomic<bool> copyError_{false};
    std::atomic<std::int64_t> totalBytesCopied_{0};
    std::atomic<double> lastReportedTime_{0.0};
    std::atomic<bool> cancelled_{false};
    WriteGate destinationGate_;

    mutable std::mutex mutex_;
    mutable std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::weak_ptr<void> clientContext_;
    FinishedCallback finishedCallback_;
    CopiedCallback copiedCallback_;

    Clock clock_;
    std::optional<unsigned> workers_;
    bool intoPreparedFolder_ = false;
    std::optional<Failure> firstFailure_;
    std::vector<std::string> changedFiles_;
    // Progress: data bytes of finished files plus those so far of files being
    // copied; a report is due when workers added to it since the last look.
    std::atomic<std::int64_t> progressBytes_{0};
    std::atomic<bool> progressPending_{false};
    bool reported_ = false;
    std::thread::id copyingThread_;
};

} // namespace tolvane
