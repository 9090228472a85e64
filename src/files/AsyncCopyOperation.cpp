/*
 * Runs one TreeCopy on the calling thread and turns its per-item statuses and ticks into state,
 * counters, log lines and two callbacks. `start` calls `main`, which resets the counters, wires
 * `status` and `tick` into the options, stores the result and calls the finished callback; `start`
 * then marks the operation finished and wakes `waitUntilFinished`. `status` runs on worker threads
 * as well as the copying thread, but progress reports go out only on the copying thread.
 * Callbacks, the failure record and the changed-file list are guarded by `mutex_`; the counters
 * and the cancel flag are atomics.
 */
#include "files/AsyncCopyOperation.h"

#include "base/SystemLog.h"
#include "files/RequestParallelism.h"

#include <chrono>
#include <string>
#include <sys/stat.h>

namespace tolvane {

namespace {

using What = TreeCopy::What;
using Stage = TreeCopy::Stage;
using Answer = TreeCopy::Answer;

double steadySeconds()
{
    // A steady clock, so report pacing is unaffected by changes to the wall clock.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

AsyncCopyOperation::AsyncCopyOperation(std::string fromPath, std::string toPath)
    : fromPath_(std::move(fromPath)), toPath_(std::move(toPath)), clock_(steadySeconds)
{
}

std::uint32_t AsyncCopyOperation::flags() const
{
    std::uint32_t flags = TreeCopy::kAll | TreeCopy::kExclusive | TreeCopy::kNoFollow;
    struct stat item {};
    // lstat does not follow links, so a link to a directory is not a directory here and gets no
    // recursive flag.
    if (::lstat(fromPath_.c_str(), &item) == 0 && S_ISDIR(item.st_mode))
        flags |= TreeCopy::kRecursive;
    return flags;
}

void AsyncCopyOperation::start()
{
    // A cancel before start skips the copy, leaving the state at Ready, but still marks the
    // operation finished so waiters return.
    if (!isCancelled())
        main();
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedChanged_.notify_all();
}

void AsyncCopyOperation::main()
{
    // Recorded first, so `status` can tell this thread from the workers.
    copyingThread_ = std::this_thread::get_id();
    setState(State::Copying);
    setTotalBytesCopied(0);
    setLastReportedTime(0.0);
    progressBytes_ = 0;
    // With `reported_` false, the first report goes out whatever the clock says.
    reported_ = false;

    TreeCopy::Options options;
    options.status = [this](const TreeCopy::Status& s) { return status(s); };
    options.tick = [this] { return tick(); };
    // An explicit setWorkers wins. Otherwise RequestParallelism decides from kWorkers, the source,
    // and the destination's parent folder, since the destination does not exist yet.
    options.workers = workers_ ? *workers_
                               : RequestParallelism::forPaths(kWorkers, {fromPath_, std::filesystem::path(toPath_).parent_path()});
    options.intoPreparedFolder = intoPreparedFolder_;
    // The gate is what cancelAndCloseDestination closes from another thread.
    options.gate = &destinationGate_;
    setResultCode(TreeCopy::copy(fromPath_, toPath_, flags(), options));
    // Either a nonzero result or a data error marks the operation Failed.
    setState(resultCode() != 0 || copyError() ? State::Failed : State::Succeeded);

    FinishedCallback finished;
    {
        std::lock_guard lock(mutex_);
        // The callback is copied under the lock and called outside it, so it may set or clear
        // callbacks without deadlocking.
        finished = finishedCallback_;
    }
    if (finished)
        finished(*this);
}

TreeCopy::Answer AsyncCopyOperation::status(const TreeCopy::Status& status)
{
    if (isCancelled())
        return Answer::Quit;
    // Only the first error is kept, and errors copying extended attributes are never recorded as
    // one.
    if (status.stage == Stage::Error && status.what != What::CopyXattr) {
        std::lock_guard lock(mutex_);
        if (!firstFailure_)
            firstFailure_ = Failure{status.error, status.sourcePath(), status.destinationPath()};
    }
    switch (status.what) {
    case What::RecursionError:
        systemLog("Recurse error");
        break;
    case What::File:
        if (status.stage == Stage::Error)
            systemLog("File Error " + std::to_string(status.error));
        else if (status.stage == Stage::Finish)
            totalBytesCopied_.fetch_add(status.bytesCopied);
        if (status.changedWhileRead) {
            std::lock_guard lock(mutex_);
            changedFiles_.push_back(status.sourcePath());
        }
        break;
    case What::DirectoryCleanup:
        if (status.stage == Stage::Error)
            systemLog("File Error " + std::to_string(status.error));
        break;
    case What::CopyData:
        if (status.stage == Stage::Error) {
            systemLog("Data Error");
            setCopyError(true);
            // A data error stops the whole copy, whereas the file and cleanup errors above are
            // only logged and the copy goes on.
            return Answer::Quit;
        }
        if (status.stage == Stage::Progress) {
            progressBytes_.fetch_add(status.chunkBytes);
            // Reports go out on the operation's thread only; a worker's
            // progress waits for that thread's next look.
            if (std::this_thread::get_id() == copyingThread_)
                reportIfDue();
            else
                progressPending_.store(true, std::memory_order_release);
        }
        break;
    default:
        break;
    }
    // A cancel made during a report counts from the report on.
    return isCancelled() ? Answer::Quit : Answer::Continue;
}

TreeCopy::Answer AsyncCopyOperation::tick()
{
    if (isCancelled())
        return Answer::Quit;
    // The exchange clears the flag, so one batch of worker progress leads to at most one check. A
    // check that is not yet due drops nothing: the bytes stay in `progressBytes_` for the next
    // report.
    if (progressPending_.exchange(false, std::memory_order_acq_rel))
        reportIfDue();
    return isCancelled() ? Answer::Quit : Answer::Continue;
}

void AsyncCopyOperation::reportIfDue()
{
    // The first report of a copy always goes out, whatever the clock says.
    const double now = clock_();
    // For example, with the last report at 10.00, a look at 10.07 is skipped (0.07 < 0.1), and one
    // at 10.12 goes out.
    if (reported_ && now - lastReportedTime() < kReportInterval)
        return;
    CopiedCallback copied;
    {
        std::lock_guard lock(mutex_);
        copied = copiedCallback_;
    }
    if (copied)
        copied(progressBytes_.load());
    // The clock is read again after the callback, so the interval counts from the end of the
    // report and a slow callback does not cause back-to-back reports.
    setLastReportedTime(clock_());
    reported_ = true;
}

void AsyncCopyOperation::cancel()
{
    cancelled_.store(true);
}

void AsyncCopyOperation::cancelAndCloseDestination()
{
    cancel();
    // The cancel flag is set before the gate closes, so any thread blocked on the gate then sees
    // the copy as cancelled.
    destinationGate_.close();
}

bool AsyncCopyOperation::isCancelled() const
{
    return cancelled_.load();
}

bool AsyncCopyOperation::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

void AsyncCopyOperation::waitUntilFinished() const
{
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [this] { return finished_; });
}

std::shared_ptr<void> AsyncCopyOperation::clientContext() const
{
    std::lock_guard lock(mutex_);
    // Null once the context the caller set has expired.
    return clientContext_.lock();
}

void AsyncCopyOperation::setClientContext(std::weak_ptr<void> context)
{
    std::lock_guard lock(mutex_);
    clientContext_ = std::move(context);
}

void AsyncCopyOperation::setFinishedCallback(FinishedCallback callback)
{
    std::lock_guard lock(mutex_);
    finishedCallback_ = std::move(callback);
}

void AsyncCopyOperation::setCopiedCallback(CopiedCallback callback)
{
    std::lock_guard lock(mutex_);
    copiedCallback_ = std::move(callback);
}

void AsyncCopyOperation::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

void AsyncCopyOperation::setWorkers(unsigned workers)
{
    workers_ = workers;
}

void AsyncCopyOperation::setIntoPreparedFolder(bool prepared)
{
    intoPreparedFolder_ = prepared;
}

int AsyncCopyOperation::applyFolderMetadata() const
{
    return TreeCopy::applyFolderMetadata(fromPath_, toPath_, flags());
}

std::optional<AsyncCopyOperation::Failure> AsyncCopyOperation::firstFailure() const
{
    std::lock_guard lock(mutex_);
    return firstFailure_;
}

std::vector<std::string> AsyncCopyOperation::changedFiles() const
{
    std::lock_guard lock(mutex_);
    return changedFiles_;
}

} // namespace tolvane
