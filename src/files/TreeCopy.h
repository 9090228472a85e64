#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

class WriteGate;

// Copies one item, or a whole tree, with the data and everything the file
// system keeps about each item, reporting every step to a status callback.
//
// Every item is created exclusively: an existing name at the destination is
// an error and is never opened, replaced or written. Symbolic links are copied
// as links and never followed, at the source or at the destination. The walk
// goes from directory descriptor to directory descriptor, so a tree that is
// renamed or replaced while it is copied cannot redirect the copy, and nothing
// is written outside the destination. The source is only read: its access
// times stay as they were wherever the kernel allows it.
class TreeCopy {
public:
    // The flag values mean what they mean for the platform's file-copy call.
    // Exclusive creation and not following links are always in effect.
    static constexpr std::uint32_t kAcl = 1u << 0;
    static constexpr std::uint32_t kStat = 1u << 1; // mode, owner and times
    static constexpr std::uint32_t kXattr = 1u << 2;
    static constexpr std::uint32_t kData = 1u << 3;
    static constexpr std::uint32_t kAll = kAcl | kStat | kXattr | kData;
    static constexpr std::uint32_t kRecursive = 1u << 15;
    static constexpr std::uint32_t kExclusive = 1u << 17;
    static constexpr std::uint32_t kNoFollowSource = 1u << 18;
    static constexpr std::uint32_t kNoFollowDestination = 1u << 19;
    static constexpr std::uint32_t kNoFollow = kNoFollowSource | kNoFollowDestination;

    enum class What : int {
        RecursionError = 0, // a directory could not be read or entered
        File = 1,           // a file, link or special file
        Directory = 2,
        DirectoryCleanup = 3, // a directory whose contents are done gets its metadata
        CopyData = 4,
        CopyXattr = 5,
    };
    enum class Stage : int { Start = 1, Finish = 2, Error = 3, Progress = 4 };
    enum class Answer : int { Continue = 0, Quit = 2 };

    struct Status {
        What what;
        Stage stage;
        // The errno value of an Error stage, 0 otherwise.
        int error = 0;
        // Data bytes of the current file so far (Progress), or in all (File Finish).
        std::int64_t bytesCopied = 0;
        // Bytes added by this Progress step.
        std::int64_t chunkBytes = 0;
        // Folder and name of the item; for the item named by the caller, the
        // whole path and an empty name.
        std::string_view sourceFolder;
        std::string_view destinationFolder;
        std::string_view name;
        // At a file's Finish: it kept changing while it was read, so its copy
        // holds the last whole read and may not match the file as it is now.
        bool changedWhileRead = false;

        std::string sourcePath() const;
        std::string destinationPath() const;
    };

    // Called on any copying thread, from several at once: it must be thread-safe.
    using StatusCallback = std::function<Answer(const Status&)>;

    struct Options {
        StatusCallback status;
        // Called on the thread that called `copy`, between its own steps and at
        // least every few hundredths of a second while it waits for workers.
        std::function<Answer()> tick;
        // Threads that copy files in parallel, besides the calling thread,
        // which walks the tree. 0 copies everything on the calling thread, in
        // walk order.
        unsigned workers = 2;
        // The destination is an empty folder that the caller made for this copy
        // (so that no one else can take its name); the copy fills it and leaves
        // its own metadata to the caller (applyFolderMetadata), so that it stays
        // writable for the caller's finishing touches.
        bool intoPreparedFolder = false;
        // Every item is created through this gate when there is one; once the
        // caller closes it, the copy stops as if cancelled and adds nothing.
        WriteGate* gate = nullptr;
    };

    // How often a file that changes while it is read is read again before its
    // last whole read is kept.
    static constexpr int kChangedFileTries = 3;

    // How deep below the copied item a tree may go. Each level holds two
    // descriptors while the walk is below it; deeper trees fail (ENAMETOOLONG).
    static constexpr int kMaxDepth = 256;

    // Answers 0 on success, otherwise the negated errno value of the first
    // error (-ECANCELED when a callback answered Quit outside an error).
    // Errors of single items, reported at their Error stage, do not stop the
    // copy unless the callback answers Quit, but the copy then fails all the
    // same. Errors on extended attributes are reported and do not count.
    static int copy(const std::string& from, const std::string& to, std::uint32_t flags, const Options& options);

    // Gives the folder `to`, copied from `from` with `intoPreparedFolder`, the
    // metadata of `from`. Answers 0 or the errno value of the failing call.
    static int applyFolderMetadata(const std::string& from, const std::string& to, std::uint32_t flags);
};

} // namespace tolvane
