/*
 * Copies the data of one open file into another: in the kernel with copy_file_range where the
 * device pair allows it, through a 4 MiB buffer otherwise. RangeSupport is a shared, locked table
 * of what each source and destination device pair answered. A DataCopier caches the answer for its
 * last pair and teaches the table the first definite outcome. `copy` skips holes with SEEK_DATA
 * and SEEK_HOLE, while `copyRange` steps through each extent, adapting the chunk size to how long
 * full steps take. Results are 0 or an errno value, and a false answer from progress yields
 * ECANCELED.
 */
#include "files/DataCopier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Steps are long enough to keep system calls few on fast disks and short
// enough that progress and cancellation are heard between them on slow ones.
constexpr std::size_t kMinChunk = std::size_t(1) << 20;
// Copying starts with 8 MiB steps; adaptChunk then doubles or halves the step between 1 and 64
// MiB.
constexpr std::size_t kFirstChunk = std::size_t(8) << 20;
constexpr std::size_t kMaxChunk = std::size_t(64) << 20;
// Caps each buffered step whatever the chunk is: with an 8 MiB chunk, the buffer path moves at
// most 4 MiB per call.
constexpr std::size_t kBufferSize = std::size_t(4) << 20;
constexpr double kFastStep = 0.02;
constexpr double kSlowStep = 0.1;

// What copy_file_range answers where the kernel cannot copy between the two
// files in its own way; the data then goes through a buffer.
bool refusesRange(int error)
{
    return error == EXDEV || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EPERM
        || error == EBADF || error == ETXTBSY;
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

DataCopier::RangeSupport::Answer DataCopier::RangeSupport::answer(dev_t from, dev_t to)
{
    std::lock_guard lock(mutex_);
    // A linear search over one entry per device pair seen.
    for (const auto& entry : entries_) {
        if (entry.from == from && entry.to == to)
            return entry.answer;
    }
    return Answer::Unknown;
}

void DataCopier::RangeSupport::learn(dev_t from, dev_t to, Answer answer)
{
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        if (entry.from == from && entry.to == to) {
            // The first definite answer sticks, and a later different answer for the same pair is
            // ignored.
            if (entry.answer == Answer::Unknown)
                entry.answer = answer;
            return;
        }
    }
    entries_.push_back({from, to, answer});
}

DataCopier::DataCopier(RangeSupport& support) : support_(support), chunk_(kFirstChunk) {}

int DataCopier::copy(int from, int to, const struct stat& source, dev_t destinationDevice, const Progress& progress)
{
    // The table is asked again when the pair changed or while the answer is unknown, so a
    // discovery made by another copier is picked up.
    if (fromDevice_ != source.st_dev || toDevice_ != destinationDevice || pairAnswer_ == RangeSupport::Answer::Unknown) {
        fromDevice_ = source.st_dev;
        toDevice_ = destinationDevice;
        pairAnswer_ = support_.answer(fromDevice_, toDevice_);
    }
    // Each file starts with kernel copying unless its pair is known to refuse; a fallback made for
    // one file does not carry over to the next.
    fileUsesRange_ = pairAnswer_ != RangeSupport::Answer::No;

    const off_t size = source.st_size;
    std::int64_t soFar = 0;
    // An empty file returns at once, with no write and no progress call.
    if (size == 0)
        return 0;
    // Fewer allocated blocks than bytes means holes (or compression): only
    // then is it worth asking where the data lies.
    if (off_t(source.st_blocks) * 512 >= size)
        return copyRange(from, to, 0, size, soFar, progress);

    // Reached only when the allocated blocks cover less than the size, for example a 10 MiB file
    // with 4 MiB allocated (8192 blocks).
    off_t offset = 0;
    while (offset < size) {
        off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            // ENXIO means there is no data at or after `offset`: the rest of the file is a hole.
            if (errno == ENXIO)
                break;
            // A failure at the first probe falls back to copying the whole file densely, while a
            // failure later on is returned as an error.
            if (offset == 0)
                return copyRange(from, to, 0, size, soFar, progress);
            return errno;
        }
        // Clamped to the stat size, so data added after the stat is not copied.
        data = std::min(data, size);
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0)
            return errno;
        hole = std::min(hole, size);
        // Skipped hole bytes count as progress without being written: data starting at 4 MiB after
        // offset 0 reports 4 MiB.
        if (data > offset) {
            soFar += data - offset;
            if (!progress(data - offset, soFar))
                return ECANCELED;
        }
        if (int error = copyRange(from, to, data, hole, soFar, progress))
            return error;
        offset = hole;
    }
    if (offset < size) {
        soFar += size - offset;
        if (!progress(size - offset, soFar))
            return ECANCELED;
    }
    // Holes are never written, so a trailing hole exists only once the length is set here; for
    // example, data ending at 6 MiB of a 10 MiB file.
    return ::ftruncate(to, size) == 0 ? 0 : errno;
}

int DataCopier::copyRange(int from, int to, off_t begin, off_t end, std::int64_t& soFar, const Progress& progress)
{
    off_t offset = begin;
    while (offset < end) {
        const std::size_t length = std::size_t(std::min<off_t>(end - offset, off_t(chunk_)));
        // Only full-chunk steps are timed, because a shorter last step says nothing about speed.
        const bool timed = length == chunk_;
        const double started = timed ? seconds() : 0;
        ssize_t done = fileUsesRange_ ? copyStep(from, to, offset, length) : readWriteStep(from, to, offset, length);
        // A refusal on a pair not yet proven marks the whole pair as No, and the same step is
        // retried through the buffer.
        if (done < 0 && fileUsesRange_ && refusesRange(errno) && pairAnswer_ != RangeSupport::Answer::Yes) {
            support_.learn(fromDevice_, toDevice_, RangeSupport::Answer::No);
            pairAnswer_ = RangeSupport::Answer::No;
            fileUsesRange_ = false;
            continue;
        }
        if (done < 0 && fileUsesRange_ && refusesRange(errno)) {
            // The pair copies in the kernel, this one file does not (a special
            // file system inside the tree, say).
            fileUsesRange_ = false;
            continue;
        }
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A zero from the buffer path, or from a kernel step after the first, means the source
        // ended before its stat size, which is reported as EBUSY.
        if (done == 0) {
            // Some file systems answer 0 instead of refusing; the buffer
            // tells whether the file really ended.
            if (fileUsesRange_ && offset == begin) {
                fileUsesRange_ = false;
                continue;
            }
            return EBUSY;
        }
        // The first successful kernel step proves the pair for every copier sharing the table.
        if (fileUsesRange_ && pairAnswer_ == RangeSupport::Answer::Unknown) {
            support_.learn(fromDevice_, toDevice_, RangeSupport::Answer::Yes);
            pairAnswer_ = RangeSupport::Answer::Yes;
        }
        if (timed)
            adaptChunk(seconds() - started);
        offset += done;
        soFar += done;
        if (!progress(done, soFar))
            return ECANCELED;
    }
    return 0;
}

ssize_t DataCopier::copyStep(int from, int to, off_t offset, std::size_t length)
{
    loff_t in = offset;
    loff_t out = offset;
    // Explicit offsets mean the descriptors' file positions are neither used nor moved; both
    // offsets are the same because the destination mirrors the source's layout.
    return ::copy_file_range(from, &in, to, &out, length, 0);
}

ssize_t DataCopier::readWriteStep(int from, int to, off_t offset, std::size_t length)
{
    // Allocated only when the buffer path is first taken, and then reused for every later file
    // this copier handles.
    if (!buffer_)
        buffer_.reset(new char[kBufferSize]);
    const ssize_t got = ::pread(from, buffer_.get(), std::min(length, kBufferSize), offset);
    // A result of 0 at end of file is passed on, and the caller treats it as the source having
    // ended.
    if (got <= 0)
        return got;
    // Loops over short writes and retries EINTR until the whole read is written.
    for (ssize_t written = 0; written < got;) {
        const ssize_t step = ::pwrite(to, buffer_.get() + written, std::size_t(got - written), offset + written);
        if (step < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        written += step;
    }
    return got;
}

void DataCopier::adaptChunk(double elapsed)
{
    // For example, an 8 MiB step taking 0.015 s doubles the chunk to 16 MiB, one taking 0.15 s
    // halves it to 4 MiB, and times between 0.02 and 0.1 s leave it unchanged.
    if (elapsed < kFastStep)
        chunk_ = std::min(chunk_ * 2, kMaxChunk);
    else if (elapsed > kSlowStep)
        chunk_ = std::max(chunk_ / 2, kMinChunk);
}

} // namespace tolvane
