#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tolvane {

// Copies the data of one regular file into a new, empty one: in the kernel
// with copy_file_range (which clones where the file system can), else through
// a large buffer; holes of sparse files stay holes. One copier per thread.
class DataCopier {
public:
    // Which pairs of file systems accept copy_file_range, learned from the
    // first file of each pair and shared by the copiers of one copy, so that a
    // refusing pair costs one attempt and not one per file.
    class RangeSupport {
    public:
        enum class Answer { Unknown, Yes, No };
        Answer answer(dev_t from, dev_t to);
        void learn(dev_t from, dev_t to, Answer answer);

    private:
        struct Entry {
            dev_t from;
            dev_t to;
            Answer answer;
        };
        std::mutex mutex_;
        std::vector<Entry> entries_;
    };

    // Told the bytes of each step and the bytes so far of the file; answers
    // false to stop the copy.
    using Progress = std::function<bool(std::int64_t chunkBytes, std::int64_t bytesSoFar)>;

    explicit DataCopier(RangeSupport& support);

    // Copies the `source.st_size` bytes of `from`, described by `source`, into
    // `to`. Answers 0, ECANCELED when `progress` asked to stop, EBUSY when the
    // file ended early, or the errno value of the failing call.
    int copy(int from, int to, const struct stat& source, dev_t destinationDevice, const Progress& progress);

private:
    int copyRange(int from, int to, off_t begin, off_t end, std::int64_t& soFar, const Progress& progress);
    ssize_t copyStep(int from, int to, off_t offset, std::size_t length);
    ssize_t readWriteStep(int from, int to, off_t offset, std::size_t length);
    void adaptChunk(double seconds);

    RangeSupport& support_;
    RangeSupport::Answer pairAnswer_ = RangeSupport::Answer::Unknown;
    dev_t fromDevice_ = 0;
    dev_t toDevice_ = 0;
    bool fileUsesRange_ = true;
    std::size_t chunk_;
    std::unique_ptr<char[]> buffer_;
};

} // namespace tolvane
