#pragma once

#include "base/Result.h"
#include "files/FileUtilities.h"
#include "files/TreeRemover.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tolvane {

// A copy being built: a hidden folder beside its final place whose name says
// it is unfinished, so that nothing (the user, the editor, the deleter, the
// recent lists) can take it for a library, and which gets its final name only
// once it is whole. Beside it, an owner file says which process writes it
// (pid, boot, machine) and stays locked by that process while it lives, so a
// later start can tell a copy that a crash left behind from one still written.
class UnfinishedCopy {
public:
    // ".tolvane-unfinished-XXXXXX" is the folder, with ".owner" its owner file.
    static constexpr std::string_view kPrefix = ".tolvane-unfinished-";
    static constexpr std::string_view kOwnerSuffix = ".owner";

    // Who writes an unfinished copy, as its owner file says.
    struct Owner {
        pid_t pid = 0;
        std::string bootId;
        std::string host;

        std::string text() const;
        static std::optional<Owner> parse(std::string_view text);
        // This process, on this boot of this machine.
        static Owner current();
        bool operator==(const Owner&) const = default;
    };

    // Makes the owner file (locked, and recorded among this user's data) and
    // the empty folder, private to its owner, in `folder`.
    static Result<std::unique_ptr<UnfinishedCopy>, FileUtilities::NameError> create(const std::filesystem::path& folder);

    // Unless finished or discarded: the copy stays as it is, with its owner
    // file, for a later start to remove.
    ~UnfinishedCopy();
    UnfinishedCopy(const UnfinishedCopy&) = delete;
    UnfinishedCopy& operator=(const UnfinishedCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& ownerFile() const { return ownerFile_; }

    // Gives the copy the first free name of `name` (in the same folder),
    // replacing nothing, and drops its owner file.
    Result<std::filesystem::path, FileUtilities::NameError> finish(const FileUtilities::FreeName& name);
    // Removes the copy, then its owner file; a copy that could not be removed
    // entirely keeps its owner file, so that a later start finishes the job.
    std::optional<TreeRemover::Failure> discard();

    // Where this user's unfinished copies are recorded, one link per copy to
    // its owner file, so a later start finds them wherever they were made.
    static std::filesystem::path recordsFolder();

private:
    UnfinishedCopy(std::filesystem::path path, std::filesystem::path ownerFile, std::filesystem::path record, int lockFd);
    // Drops the owner file and the record, and ends the lock.
    void release();

    const std::filesystem::path path_;
    const std::filesystem::path ownerFile_;
    const std::filesystem::path record_;
    int lockFd_;
};

} // namespace tolvane
