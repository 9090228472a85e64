/*
 * Copies a file, link, special file or whole folder tree together with its metadata. One walking
 * thread lists folders depth-first, makes the destination folders, copies links and special files
 * itself, and queues regular files for worker threads, or copies them itself when there are none.
 * Each Folder stays open on both sides and counts its pending work. When release drops that count
 * to zero, the folder receives its final metadata, is deleted, and releases its parent, so folders
 * finish bottom-up. Every change to the destination first passes the write gate, and any report
 * may stop the copy.
 */
#include "files/TreeCopy.h"

#include "files/DataCopier.h"
#include "files/MetadataCopier.h"
#include "files/QuietOpener.h"
#include "files/WriteGate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

using What = TreeCopy::What;
using Stage = TreeCopy::Stage;
using Answer = TreeCopy::Answer;

// Files waiting for a worker; enough to keep the workers busy while the walk
// lists the next folder, few enough that the walk does not run far ahead.
constexpr std::size_t kQueueLimit = 256;
// Once the queue is full, the walk waits until workers bring it down to this mark, so it wakes
// once per batch rather than once per file.
constexpr std::size_t kQueueLowWater = 64;
// Folders whose listing is done but whose files are not yet copied: each
// holds two descriptors, so their number is bounded.
constexpr int kFinishedListingLimit = 32;
// The longest a waiting walk goes without calling the tick callback, so a quit is seen even when
// no work finishes.
constexpr auto kTickInterval = std::chrono::milliseconds(20);
// The buffer for getdents64 is allocated once and reused by the walk for every folder.
constexpr std::size_t kListingBuffer = 64 * 1024;

// Owns one descriptor and closes it on destruction or reset. A move leaves the source holding -1,
// so this class never closes the same descriptor twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership without closing, for a close whose result must be checked.
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Where an item sits, for the status callback.
struct Place {
    std::string_view sourceFolder;
    std::string_view destinationFolder;
    std::string_view name;

    TreeCopy::Status status(What what, Stage stage, int error = 0, std::int64_t bytes = 0, std::int64_t chunk = 0) const
    {
        return {what, stage, error, bytes, chunk, sourceFolder, destinationFolder, name};
    }
};

// A folder being copied: open on both sides until everything inside it is
// done, then given its metadata, closed, and released by its parent.
struct Folder {
    Folder* parent = nullptr;
    Descriptor source;
    Descriptor destination;
    struct stat sourceStat {};
    gid_t group = 0;         // the group the copy got at its creation
    gid_t groupOfItems = 0;  // the group new items inside it get
    // The destination's device, passed to the data copier with each file.
    dev_t destinationDevice = 0;
    // The root is at depth 0, and entering a child beyond TreeCopy::kMaxDepth is refused.
    int depth = 0;
    std::string sourcePath;
    std::string destinationPath;
    // The walk's hold while it lists the folder, plus one per file waiting or
    // being copied and one per sub-folder not yet finished.
    std::atomic<int> pending{1};

    Place placeOf(std::string_view name) const { return {sourcePath, destinationPath, name}; }
    // The root is described by its own paths and an empty name. A child uses its parent's paths
    // and its own last name: parent "a/b" and child "a/b/c" give "c".
    Place placeOfSelf() const
    {
        if (!parent)
            return {sourcePath, destinationPath, {}};
        return {parent->sourcePath, parent->destinationPath,
                std::string_view(sourcePath).substr(parent->sourcePath.size() + 1)};
    }
};

// A queued file: a name within a folder that the count added by submit keeps alive.
struct Job {
    Folder* folder;
    std::string name;
};

class Copy {
public:
    // The caller's gate is used if one is given, otherwise the copy's own. ownGate_ and
    // rangeSupport_ are declared before the members that bind them.
    Copy(std::uint32_t flags, const TreeCopy::Options& options, int destinationParent)
        : flags_(flags), options_(options), gate_(options.gate ? *options.gate : ownGate_),
          metadata_(flags, destinationParent), walkerData_(rangeSupport_)
    {
    }

    int run(const std::string& from, const std::string& to, int destinationParent, const std::string& name);

private:
    Answer report(const TreeCopy::Status& status);
    void fail(const Place& place, What what, int error) { report(place.status(what, Stage::Error, error)); }
    void recordError(int error);
    void stop(int error);
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    void tick();
    void waitUntil(const std::function<bool()>& done);
    WriteGate::Pass enterGate();
    int openSource(int folder, const char* name, int flags);

    void copyFolder(const std::string& from, const std::string& to, int destinationParent, const std::string& name,
                    const struct stat& sourceStat);
    Folder* enterFolder(Folder& parent, const std::string& name);
    void walk(Folder* root);
    void list(Folder& folder, std::vector<std::string>& subfolders);
    void dispatch(Folder& folder, const char* name, unsigned char type, std::vector<std::string>& subfolders);
    void submit(Folder& folder, std::string name);
    void work();
    void release(Folder* folder);

    void copyFile(const Place& place, int sourceFolder, const char* sourceName, int destinationFolder,
                  const char* destinationName, gid_t groupGiven, dev_t destinationDevice, DataCopier& data,
                  bool announce);
    void copyOther(const Place& place, int sourceFolder, const char* sourceName, int destinationFolder,
                   const char* destinationName, const struct stat& sourceStat, gid_t groupGiven, bool announce);
    MetadataCopier::AttributeError attributeError(const Place& place);

    const std::uint32_t flags_;
    const TreeCopy::Options& options_;
    WriteGate ownGate_;
    WriteGate& gate_;
    MetadataCopier metadata_;
    DataCopier::RangeSupport rangeSupport_;
    // The walk's own copier, for files copied without workers.
    DataCopier walkerData_;
    // Used only by the walking thread.
    std::unique_ptr<char[]> listing_;
    std::atomic<bool> stopped_{false};
    // The first nonzero error, which run returns negated.
    std::atomic<int> firstError_{0};
    QuietOpener sourceOpener_;
    // The identity of the destination root, used to refuse copying it into itself.
    dev_t destinationRootDevice_ = 0;
    ino_t destinationRootInode_ = 0;

    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable walkerWakes_;
    std::deque<Job> queue_;
    bool walkFinished_ = false;
    bool rootFinished_ = false;
    // Folders made and not yet deleted; the walk uses this to bound how many stay open.
    std::atomic<int> liveFolders_{0};
    std::vector<std::thread> workers_;
};

Answer Copy::report(const TreeCopy::Status& status)
{
    // Once stopped, no status is reported and Quit is answered, so every caller unwinds.
    if (stopped())
        return Answer::Quit;
    const Answer answer = options_.status ? options_.status(status) : Answer::Continue;
    // Attribute errors are reported but do not make the copy fail.
    if (status.stage == Stage::Error && status.what != What::CopyXattr)
        recordError(status.error);
    if (answer == Answer::Quit)
        stop(ECANCELED);
    return answer;
}

void Copy::recordError(int error)
{
    int none = 0;
    // Only the first error sticks, and 0 becomes EIO so that a failure never reads as success.
    firstError_.compare_exchange_strong(none, error != 0 ? error : EIO);
}

void Copy::stop(int error)
{
    recordError(error);
    stopped_.store(true, std::memory_order_release);
    // Notifying under the mutex means a thread that has just checked its condition and is about to
    // wait cannot miss the wake.
    std::lock_guard lock(mutex_);
    workAvailable_.notify_all();
    walkerWakes_.notify_all();
}

void Copy::tick()
{
    if (!stopped() && options_.tick && options_.tick() == Answer::Quit)
        stop(ECANCELED);
}

// done is evaluated with the mutex held. Each wait lasts at most kTickInterval, and tick runs
// unlocked between waits, so a quit is seen while the walk is blocked.
void Copy::waitUntil(const std::function<bool()>& done)
{
    std::unique_lock lock(mutex_);
    while (!done()) {
        walkerWakes_.wait_for(lock, kTickInterval);
        lock.unlock();
        tick();
        lock.lock();
    }
}

WriteGate::Pass Copy::enterGate()
{
    auto pass = gate_.enter();
    // A pass that tests false stops the whole copy. Callers keep the pass alive while they change
    // the destination.
    if (!pass)
        stop(ECANCELED);
    return pass;
}

int Copy::openSource(int folder, const char* name, int flags)
{
    // Reading must not change the source, not even its access times.
    return sourceOpener_.openAt(folder, name, flags);
}

MetadataCopier::AttributeError Copy::attributeError(const Place& place)
{
    // The function captures place by reference, so it must not outlive the call it is made for.
    return [this, &place](int error) { report(place.status(What::CopyXattr, Stage::Error, error)); };
}

int Copy::run(const std::string& from, const std::string& to, int destinationParent, const std::string& name)
{
    const Place top{from, to, {}};
    struct stat sourceStat {};
    // Links are not followed, so a top-level link to a folder is copied as a link.
    if (::fstatat(AT_FDCWD, from.c_str(), &sourceStat, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(top, What::File, errno);
    } else if (S_ISDIR(sourceStat.st_mode)) {
        copyFolder(from, to, destinationParent, name, sourceStat);
    } else {
        struct stat parentStat {};
        if (::fstat(destinationParent, &parentStat) != 0) {
            fail(top, What::File, errno);
        } else if (S_ISREG(sourceStat.st_mode)) {
            // A single top-level file is not announced, and it takes the group new items get in
            // the destination parent.
            copyFile(top, AT_FDCWD, from.c_str(), destinationParent, name.c_str(),
                     metadata_.groupOfNewItems(parentStat), parentStat.st_dev, walkerData_, false);
        } else if (S_ISSOCK(sourceStat.st_mode)) {
            // Sockets cannot be recreated by copying. At the top level this is an error; inside a
            // tree they are skipped.
            fail(top, What::File, EOPNOTSUPP);
        } else {
            copyOther(top, AT_FDCWD, from.c_str(), destinationParent, name.c_str(), sourceStat,
                      metadata_.groupOfNewItems(parentStat), false);
        }
    }
    const int error = firstError_.load();
    return error == 0 ? 0 : -error;
}

void Copy::copyFolder(const std::string& from, const std::string& to, int destinationParent, const std::string& name,
                      const struct stat& sourceStat)
{
    const Place top{from, to, {}};
    auto root = std::make_unique<Folder>();
    root->source = Descriptor(openSource(AT_FDCWD, from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root->source.valid())
        return fail(top, What::RecursionError, errno);
    if (::fstat(root->source.get(), &root->sourceStat) != 0)
        return fail(top, What::RecursionError, errno);
    // Comparing device and inode with the earlier stat catches a folder replaced between the two
    // calls.
    if (root->sourceStat.st_dev != sourceStat.st_dev || root->sourceStat.st_ino != sourceStat.st_ino)
        return fail(top, What::RecursionError, EBUSY);
    // A prepared destination already exists. Otherwise the folder is made 0700, private until
    // release gives it its final mode.
    if (!options_.intoPreparedFolder) {
        int error = 0;
        if (const auto pass = enterGate(); !pass)
            return;
        else if (::mkdirat(destinationParent, name.c_str(), 0700) != 0)
            error = errno;
        if (error != 0)
            return fail(top, What::Directory, error);
    }
    root->destination = Descriptor(::openat(destinationParent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat destinationStat {};
    if (!root->destination.valid() || ::fstat(root->destination.get(), &destinationStat) != 0)
        return fail(top, What::Directory, errno);
    destinationRootDevice_ = destinationStat.st_dev;
    destinationRootInode_ = destinationStat.st_ino;
    // The group the folder actually got, compared later to decide whether chown is needed.
    root->group = destinationStat.st_gid;
    root->groupOfItems = metadata_.groupOfNewItems(destinationStat);
    root->destinationDevice = destinationStat.st_dev;
    root->sourcePath = from;
    root->destinationPath = to;
    liveFolders_ = 1;
    // Without kRecursive, the folder is released at once, so it stays empty and gets its metadata.
    // After a Quit, release only deletes it.
    if (report(top.status(What::Directory, Stage::Start)) == Answer::Quit || !(flags_ & TreeCopy::kRecursive)) {
        release(root.release());
        return;
    }

    // If a thread cannot be started, the copy runs with fewer workers; with none, the walk copies
    // every file itself.
    for (unsigned i = 0; i < options_.workers; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    walk(root.release());
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a worker finding the queue empty knows to return.
        walkFinished_ = true;
    }
    workAvailable_.notify_all();
    // The root finishes only after every file and subfolder has released it, which may happen
    // after the walk ends while workers still copy.
    waitUntil([this] { return rootFinished_; });
    for (auto& worker : workers_)
        worker.join();
}

// An explicit stack replaces recursion. Each frame holds its folder's subfolder names from one
// complete listing and is popped, releasing the walk's hold, after its last subfolder.
void Copy::walk(Folder* root)
{
    struct Frame {
        Folder* folder;
        std::vector<std::string> subfolders;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({root, {}});
    list(*root, stack.back().subfolders);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // When stopped, every frame is popped and released so that the counts can still reach
        // zero.
        if (stopped() || frame.next == frame.subfolders.size()) {
            Folder* done = frame.folder;
            stack.pop_back();
            release(done);
            continue;
        }
        Folder& parent = *frame.folder;
        const std::string name = std::move(frame.subfolders[frame.next++]);
        const int depth = int(stack.size());
        if (!workers_.empty())
            waitUntil([&] { return stopped() || liveFolders_.load() - depth <= kFinishedListingLimit; });
        // A null answer means the failure was reported and the folder is skipped.
        if (Folder* child = enterFolder(parent, name)) {
            stack.push_back({child, {}});
            list(*child, stack.back().subfolders);
        }
        tick();
    }
}

Folder* Copy::enterFolder(Folder& parent, const std::string& name)
{
    const Place place = parent.placeOf(name);
    // Exceeding the depth limit is reported as ENAMETOOLONG.
    if (parent.depth + 1 > TreeCopy::kMaxDepth) {
        fail(place, What::Directory, ENAMETOOLONG);
        return nullptr;
    }
    auto folder = std::make_unique<Folder>();
    folder->source = Descriptor(openSource(parent.source.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->source.valid() || ::fstat(folder->source.get(), &folder->sourceStat) != 0) {
        fail(place, What::RecursionError, errno);
        return nullptr;
    }
    if (folder->sourceStat.st_dev == destinationRootDevice_ && folder->sourceStat.st_ino == destinationRootInode_) {
        // The destination lies inside the source: copying it would never end.
        fail(place, What::RecursionError, EINVAL);
        return nullptr;
    }
    int error = 0;
    if (const auto pass = enterGate(); !pass)
        return nullptr;
    else if (::mkdirat(parent.destination.get(), name.c_str(), 0700) != 0)
        error = errno;
    if (error != 0) {
        fail(place, What::Directory, error);
        return nullptr;
    }
    folder->destination = Descriptor(::openat(parent.destination.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat destinationStat {};
    if (!folder->destination.valid() || ::fstat(folder->destination.get(), &destinationStat) != 0) {
        fail(place, What::Directory, errno);
        return nullptr;
    }
    folder->parent = &parent;
    folder->group = destinationStat.st_gid;
    folder->groupOfItems = metadata_.groupOfNewItems(destinationStat);
    folder->destinationDevice = destinationStat.st_dev;
    folder->depth = parent.depth + 1;
    folder->sourcePath = parent.sourcePath + '/' + name;
    folder->destinationPath = parent.destinationPath + '/' + name;
    // The parent gains a hold before the child can ever be released. The child's own first hold
    // belongs to the walk.
    parent.pending.fetch_add(1, std::memory_order_relaxed);
    liveFolders_.fetch_add(1);
    // The answer is not checked here: a Quit stops the copy, and the walk then sees stopped.
    report(place.status(What::Directory, Stage::Start));
    return folder.release();
}

void Copy::list(Folder& folder, std::vector<std::string>& subfolders)
{
    if (!listing_)
        listing_.reset(new char[kListingBuffer]);
    // The listing is read to its end before anything is copied, so the
    // descriptor's position is never shared with a worker.
    while (!stopped()) {
        // Raw directory reads of up to 64 KiB of entries per call; 0 means the listing is
        // complete.
        const ssize_t length = ::getdents64(folder.source.get(), listing_.get(), kListingBuffer);
        if (length == 0)
            break;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            fail(folder.placeOfSelf(), What::RecursionError, errno);
            break;
        }
        for (ssize_t at = 0; at < length && !stopped();) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(listing_.get() + at);
            // Entries vary in length, and d_reclen gives the offset of the next one.
            at += entry->d_reclen;
            const char* name = entry->d_name;
            // Skips "." and "..".
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            dispatch(folder, name, entry->d_type, subfolders);
            tick();
        }
    }
}

void Copy::dispatch(Folder& folder, const char* name, unsigned char type, std::vector<std::string>& subfolders)
{
    // d_type from the listing saves a stat for folders and regular files. Any other type,
    // including unknown, falls back to fstatat without following links.
    if (type == DT_DIR) {
        subfolders.emplace_back(name);
        return;
    }
    if (type == DT_REG) {
        submit(folder, name);
        return;
    }
    struct stat sourceStat {};
    if (::fstatat(folder.source.get(), name, &sourceStat, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(folder.placeOf(name), What::File, errno);
    if (S_ISDIR(sourceStat.st_mode))
        subfolders.emplace_back(name);
    else if (S_ISREG(sourceStat.st_mode))
        submit(folder, name);
    else if (!S_ISSOCK(sourceStat.st_mode))
        copyOther(folder.placeOf(name), folder.source.get(), name, folder.destination.get(), name, sourceStat,
                  folder.groupOfItems, true);
}

void Copy::submit(Folder& folder, std::string name)
{
    // Each file adds a hold on its folder before it is queued or copied, so the folder cannot
    // finish while its files are still in flight.
    folder.pending.fetch_add(1, std::memory_order_relaxed);
    // Without workers, the file is copied inline and its hold released at once.
    if (workers_.empty()) {
        copyFile(folder.placeOf(name), folder.source.get(), name.c_str(), folder.destination.get(), name.c_str(),
                 folder.groupOfItems, folder.destinationDevice, walkerData_, true);
        release(&folder);
        return;
    }
    std::unique_lock lock(mutex_);
    if (queue_.size() >= kQueueLimit) {
        lock.unlock();
        // The wait releases the mutex, and done checks the size again under it.
        waitUntil([this] { return stopped() || queue_.size() <= kQueueLowWater; });
        lock.lock();
    }
    queue_.push_back({&folder, std::move(name)});
    lock.unlock();
    workAvailable_.notify_one();
}

void Copy::work()
{
    // Each worker has its own DataCopier; only rangeSupport_ is shared.
    DataCopier data(rangeSupport_);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // A worker returns only once the queue is empty and the walk has finished, so every
            // queued job is taken.
            workAvailable_.wait(lock, [this] { return !queue_.empty() || walkFinished_; });
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Wakes the walk exactly when the queue drops to the mark it waits for.
            if (queue_.size() == kQueueLowWater)
                walkerWakes_.notify_one();
        }
        Folder& folder = *job.folder;
        // After a stop, jobs are still taken but only released, so folder holds drain and the root
        // can finish.
        if (!stopped())
            copyFile(folder.placeOf(job.name), folder.source.get(), job.name.c_str(), folder.destination.get(),
                     job.name.c_str(), folder.groupOfItems, folder.destinationDevice, data, true);
        release(&folder);
    }
}

void Copy::release(Folder* folder)
{
    // acq_rel lets the thread that finishes a folder see everything done by threads that released
    // it earlier. One call may finish a chain of folders up to the root.
    while (folder && folder->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // A prepared root gets no metadata from the copy; only its finish is reported.
        if (!folder->parent && options_.intoPreparedFolder) {
            if (!stopped())
                report(folder->placeOfSelf().status(What::DirectoryCleanup, Stage::Finish));
        } else if (!stopped()) {
            // Everything inside is done: only now may the folder take its
            // final mode and times. That reads the source, which may not
            // answer, so the gate is only looked at, not held: a folder made
            // read-only meanwhile is one the removal opens up again.
            const Place place = folder->placeOfSelf();
            // A refused pass stops the copy and skips the metadata, but the folder is still
            // deleted and its parent released.
            if (enterGate()) {
                const int error = metadata_.applyToOpened(folder->source.get(), folder->destination.get(),
                                                             folder->sourceStat, folder->group, attributeError(place));
                if (error != 0)
                    fail(place, What::DirectoryCleanup, error);
                else
                    report(place.status(What::DirectoryCleanup, Stage::Finish));
            }
        }
        // The parent is read before the folder is deleted.
        Folder* parent = folder->parent;
        delete folder;
        liveFolders_.fetch_sub(1);
        // rootFinished_ is set and notified under the mutex, so copyFolder's wait cannot miss it.
        std::lock_guard lock(mutex_);
        if (!parent)
            rootFinished_ = true;
        walkerWakes_.notify_one();
        folder = parent;
    }
}

void Copy::copyFile(const Place& place, int sourceFolder, const char* sourceName, int destinationFolder,
                    const char* destinationName, gid_t groupGiven, dev_t destinationDevice, DataCopier& data,
                    bool announce)
{
    if (announce && report(place.status(What::File, Stage::Start)) == Answer::Quit)
        return;
    // O_NONBLOCK keeps the open from hanging if a FIFO now stands in the file's place. O_NOFOLLOW
    // refuses a link put there.
    Descriptor source(openSource(sourceFolder, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat sourceStat {};
    if (!source.valid() || ::fstat(source.get(), &sourceStat) != 0)
        return fail(place, What::File, errno);
    if (!S_ISREG(sourceStat.st_mode))
        return fail(place, What::File, EBUSY); // replaced since it was listed
    Descriptor destination;
    int creationError = 0;
    if (const auto pass = enterGate(); !pass)
        return;
    else if (destination = Descriptor(::openat(destinationFolder, destinationName,
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                               metadata_.creationMode(sourceStat.st_mode)));
             !destination.valid())
        creationError = errno;
    if (creationError != 0)
        return fail(place, What::File, creationError);
    std::int64_t copied = 0;
    bool changed = false;
    if (flags_ & TreeCopy::kData) {
        // A file written while it is read (a library in use) would make an
        // inconsistent copy: it is read again, and after the last try its
        // last whole read is kept and reported. Progress counts each byte once.
        std::int64_t counted = 0;
        for (int attempt = 1;; ++attempt) {
            const int error = data.copy(source.get(), destination.get(), sourceStat, destinationDevice,
                                        [&](std::int64_t, std::int64_t soFar) {
                                            copied = soFar;
                                            // A chunk counts only growth past the highest total
                                            // already reported. If the first try reaches 800 and a
                                            // retry reports 500 and then 1000, the chunks are 0
                                            // and then 200.
                                            const std::int64_t chunk = std::max<std::int64_t>(soFar - counted, 0);
                                            counted = std::max(counted, soFar);
                                            return report(place.status(What::CopyData, Stage::Progress, 0, soFar, chunk))
                                                != Answer::Quit;
                                        });
            // A Quit from the progress callback has already stopped the copy, so there is nothing
            // to report.
            if (error == ECANCELED && stopped())
                return;
            // EBUSY: the file ended before its size, so it shrank meanwhile.
            if (error != 0 && error != EBUSY)
                return fail(place, What::CopyData, error);
            struct stat after {};
            if (::fstat(source.get(), &after) != 0)
                return fail(place, What::CopyData, errno);
            // A change shows up as a different size, modification time or change time, compared to
            // the nanosecond.
            changed = error == EBUSY || after.st_size != sourceStat.st_size
                || after.st_mtim.tv_sec != sourceStat.st_mtim.tv_sec || after.st_mtim.tv_nsec != sourceStat.st_mtim.tv_nsec
                || after.st_ctim.tv_sec != sourceStat.st_ctim.tv_sec || after.st_ctim.tv_nsec != sourceStat.st_ctim.tv_nsec;
            // Stops once a read finishes unchanged, or after kChangedFileTries reads, keeping the
            // last one.
            if (!changed || attempt == TreeCopy::kChangedFileTries)
                break;
            // The next try compares against this stat, and the metadata uses the last one read.
            sourceStat = after;
            // Emptied so that a shrunken file leaves no stale tail.
            if (::ftruncate(destination.get(), 0) != 0)
                return fail(place, What::CopyData, errno);
            copied = 0;
        }
    }
    if (int error = metadata_.applyToOpened(source.get(), destination.get(), sourceStat, groupGiven, attributeError(place)))
        return fail(place, What::File, error);
    // Some file systems report a failed write only when the file is closed.
    if (::close(destination.release()) != 0 && errno != EINTR)
        return fail(place, What::CopyData, errno);
    if (announce) {
        auto finished = place.status(What::File, Stage::Finish, 0, copied);
        finished.changedWhileRead = changed;
        report(finished);
    }
}

void Copy::copyOther(const Place& place, int sourceFolder, const char* sourceName, int destinationFolder,
                     const char* destinationName, const struct stat& sourceStat, gid_t groupGiven, bool announce)
{
    if (announce && report(place.status(What::File, Stage::Start)) == Answer::Quit)
        return;
    // readlinkat does not add a NUL. A length that fills the whole buffer may mean the target was
    // cut short.
    char target[PATH_MAX + 1];
    if (S_ISLNK(sourceStat.st_mode)) {
        const ssize_t length = ::readlinkat(sourceFolder, sourceName, target, sizeof target);
        if (length < 0)
            return fail(place, What::File, errno);
        if (std::size_t(length) >= sizeof target)
            return fail(place, What::File, ENAMETOOLONG);
        target[length] = 0;
    }
    int error = 0;
    if (const auto pass = enterGate(); !pass) {
        return;
    } else if (S_ISLNK(sourceStat.st_mode)) {
        if (::symlinkat(target, destinationFolder, destinationName) != 0)
            error = errno;
    } else if (::mknodat(destinationFolder, destinationName,
                         (sourceStat.st_mode & S_IFMT) | metadata_.creationMode(sourceStat.st_mode), sourceStat.st_rdev)
               != 0) {
        // Device nodes need a privilege; without it they are left out.
        if (errno == EPERM && (S_ISCHR(sourceStat.st_mode) || S_ISBLK(sourceStat.st_mode)))
            return;
        error = errno;
    }
    if (error != 0)
        return fail(place, What::File, error);
    // Applied by name, because links and special files are never opened.
    if (int metadataError = metadata_.applyByName(destinationFolder, destinationName, sourceStat, groupGiven))
        return fail(place, What::File, metadataError);
    if (announce)
        report(place.status(What::File, Stage::Finish));
}

// Splits a destination path into its folder and its last name; nothing may
// exist at the path, so names that always exist are refused.
std::optional<std::pair<std::string, std::string>> splitDestination(std::string path)
{
    // Trailing slashes are dropped, but "/" alone is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    // "a/b" gives ("a", "b"), "b" gives (".", "b"), and "/b" gives ("/", "b"). "/" leaves an empty
    // name, which is refused.
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name == "/")
        return std::nullopt;
    return std::make_pair(std::move(folder), std::move(name));
}

// The folder that receives the copy; one that may be written but not listed
// is opened only as a path.
Descriptor openDestinationFolder(const std::string& folder)
{
    Descriptor parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that can be written but not read is opened with O_PATH. That descriptor can still
    // serve as the base for the *at calls.
    if (!parent.valid() && errno == EACCES)
        parent = Descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return parent;
}

} // namespace

std::string TreeCopy::Status::sourcePath() const
{
    return name.empty() ? std::string(sourceFolder) : std::string(sourceFolder) + '/' + std::string(name);
}

std::string TreeCopy::Status::destinationPath() const
{
    return name.empty() ? std::string(destinationFolder) : std::string(destinationFolder) + '/' + std::string(name);
}

int TreeCopy::copy(const std::string& from, const std::string& to, std::uint32_t flags, const Options& options)
{
    const auto destination = splitDestination(to);
    // A path naming ".", ".." or nothing always exists, so it is refused as EEXIST.
    if (!destination)
        return -EEXIST;
    Descriptor parent = openDestinationFolder(destination->first);
    if (!parent.valid()) {
        const int error = errno;
        // Reported directly, because no Copy exists yet to report through.
        if (options.status)
            options.status({What::File, Stage::Error, error, 0, 0, from, to, {}});
        return -error;
    }
    Copy copy(flags, options, parent.get());
    return copy.run(from, to, parent.get(), destination->second);
}

// Gives an existing copied folder its source's metadata, for example a prepared root that release
// leaves alone. Answers a positive errno, unlike copy.
int TreeCopy::applyFolderMetadata(const std::string& from, const std::string& to, std::uint32_t flags)
{
    const auto destination = splitDestination(to);
    if (!destination)
        return EINVAL;
    Descriptor parent = openDestinationFolder(destination->first);
    if (!parent.valid())
        return errno;
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Tries O_NOATIME first and opens plainly on EPERM, as QuietOpener does.
    Descriptor source(::open(from.c_str(), kFolderFlags | O_NOATIME));
    if (!source.valid() && errno == EPERM)
        source = Descriptor(::open(from.c_str(), kFolderFlags));
    Descriptor target(::openat(parent.get(), destination->second.c_str(), kFolderFlags));
    struct stat sourceStat {};
    struct stat targetStat {};
    if (!source.valid() || !target.valid() || ::fstat(source.get(), &sourceStat) != 0
        || ::fstat(target.get(), &targetStat) != 0)
        return errno;
    const MetadataCopier metadata(flags, parent.get());
    // The target's current group serves as groupGiven, so chown runs only when the groups differ.
    // Attribute errors are ignored.
    return metadata.applyToOpened(source.get(), target.get(), sourceStat, targetStat.st_gid, [](int) {});
}

} // namespace tolvane
