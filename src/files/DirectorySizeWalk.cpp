/*
 * Sums file sizes below a folder using several threads that share one stack of pending folders
 * under `mutex_`. In `work` each thread pops a folder and lists its entries with getdents64 in
 * `read`. It stats files relative to the folder's descriptor and pushes the subfolders back for
 * any thread to take. Sizes collect in a per-thread Tally and pass in batches through `add` into
 * the atomic totals, where running reports are throttled. The walk ends when nothing is pending
 * and nobody is reading, and the thread that sees this first reports the final total.
 */
#include "files/DirectorySizeWalk.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Large enough that a folder of a few hundred entries takes one system call.
constexpr std::size_t kBufferSize = 64 * 1024;
// Sizes are added to the shared total in batches, to keep the threads off one cache line.
constexpr std::uint64_t kFilesPerBatch = 256;

std::uint64_t monotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds are folded into one count: 2 s and 500 ns give 2,000,000,500.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

bool isHidden(const char* name)
{
    // A leading dot also matches the "." and ".." entries, so the walk never re-reads a folder or
    // climbs to its parent.
    return name[0] == '.';
}

} // namespace

// An open folder; closed when the last of its pending subfolders has been opened.
struct DirectorySizeWalk::Handle {
    explicit Handle(int fd) : fd(fd) {}
    // The descriptor closes when its last shared owner lets go: the thread reading the folder, or
    // the last pending subfolder that still needs it for openAt.
    ~Handle() { ::close(fd); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int fd;
};

// A folder still to be read: `name` inside `parent`, or `parent` itself when `name` is empty.
struct DirectorySizeWalk::Pending {
    std::shared_ptr<Handle> parent;
    std::string name;
};

// What one thread has counted but not yet added to the shared total.
struct DirectorySizeWalk::Tally {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

DirectorySizeWalk::DirectorySizeWalk(
    int folder, std::shared_ptr<const std::atomic<bool>> cancelled, Report running, Report finished)
    : cancelled_(std::move(cancelled))
    , running_(std::move(running))
    , finished_(std::move(finished))
    , lastReportNanoseconds_(monotonicNanoseconds())
{
    pending_.push_back({std::make_shared<Handle>(folder), {}});
}

DirectorySizeWalk::~DirectorySizeWalk() = default;

void DirectorySizeWalk::work()
{
    std::vector<char> buffer(kBufferSize);
    Tally tally;
    for (;;) {
        Pending folder;
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            // An empty stack with nobody reading means no folder can appear any more, since only
            // readers push subfolders.
            changed_.wait(lock, [this] { return done_ || !pending_.empty() || reading_ == 0 || isCancelled(); });
            --waiting_;
            if (done_ || isCancelled())
                return;
            // Only one thread gets here: `done_` is set under the lock, and every other thread
            // then leaves at the check above.
            if (pending_.empty()) {
                done_ = true;
                lock.unlock();
                changed_.notify_all();
                if (!isCancelled())
                    finished_(total_.load());
                return;
            }
            folder = std::move(pending_.back());
            pending_.pop_back();
            ++reading_;
        }
        read(std::move(folder), buffer, tally);
        // Leftovers smaller than a batch are flushed before `reading_` drops, so the final total
        // seen by the finishing thread includes them.
        add(tally);
        bool wakeAll = false;
        {
            std::lock_guard lock(mutex_);
            --reading_;
            // Waiting readers need to hear that the walk is over, or was cancelled.
            wakeAll = waiting_ > 0 && ((reading_ == 0 && pending_.empty()) || isCancelled());
        }
        if (wakeAll)
            changed_.notify_all();
    }
}

void DirectorySizeWalk::read(Pending folder, std::vector<char>& buffer, Tally& tally)
{
    std::shared_ptr<Handle> handle;
    if (folder.name.empty()) {
        handle = std::move(folder.parent);
    } else {
        int fd = opener_.openAt(folder.parent->fd, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Dropping the parent here lets its descriptor close once all of its subfolders have been
        // opened.
        folder.parent.reset();
        if (fd < 0)
            return;
        handle = std::make_shared<Handle>(fd);
    }
    std::vector<Pending> subfolders;
    for (;;) {
        auto length = ::getdents64(handle->fd, buffer.data(), buffer.size());
        // Zero marks the end of the folder; a negative answer is a read error and ends it the same
        // way, keeping what was already counted.
        if (length <= 0)
            break;
        for (decltype(length) offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
            offset += entry->d_reclen;
            if (isHidden(entry->d_name))
                continue;
            if (isCancelled())
                return;
            unsigned type = entry->d_type;
            if (type == DT_DIR) {
                subfolders.push_back({handle, entry->d_name});
                continue;
            }
            if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
                continue;
            struct statx status {};
            unsigned mask = type == DT_UNKNOWN ? STATX_TYPE | STATX_SIZE : STATX_SIZE;
            if (::statx(handle->fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &status) != 0)
                continue;
            if (type == DT_UNKNOWN) {
                if (S_ISDIR(status.stx_mode)) {
                    subfolders.push_back({handle, entry->d_name});
                    continue;
                }
                if (!S_ISREG(status.stx_mode) && !S_ISLNK(status.stx_mode))
                    continue;
            }
            // With AT_SYMLINK_NOFOLLOW a link's size is that of the link itself, not of its
            // target.
            tally.bytes += status.stx_size;
            if (++tally.files == kFilesPerBatch)
                add(tally);
        }
    }
    if (subfolders.empty())
        return;
    std::size_t wake = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& subfolder : subfolders)
            pending_.push_back(std::move(subfolder));
        // Waking more threads than there are new folders would only send them back to wait.
        wake = std::min<std::size_t>(waiting_, subfolders.size());
    }
    while (wake-- > 0)
        changed_.notify_one();
}

void DirectorySizeWalk::add(Tally& tally)
{
    if (tally.files == 0)
        return;
    total_.fetch_add(tally.bytes, std::memory_order_relaxed);
    auto sized = sized_.fetch_add(tally.files, std::memory_order_relaxed) + tally.files;
    tally = {};
    // If another thread is reporting, this one skips; its sizes are already in the total for the
    // next report.
    std::unique_lock lock(reportMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    auto now = monotonicNanoseconds();
    // Example: with 256 files at the last report and 1,300 now, the difference of 1,044 reaches
    // 1,024 and a report is due whatever the time.
    bool due = sized - sizedAtReport_ >= kFilesPerReport
        || now - lastReportNanoseconds_ >= static_cast<std::uint64_t>(kSecondsPerReport * 1e9);
    if (!due || isCancelled())
        return;
    sizedAtReport_ = sized;
    lastReportNanoseconds_ = now;
    running_(total_.load());
}

} // namespace tolvane
