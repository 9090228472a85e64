#pragma once

#include <filesystem>
#include <vector>

namespace tolvane {

// Removes the unfinished copies (see UnfinishedCopy) that no live process
// writes any more: those a crash, a kill or a full disk left behind. It
// touches nothing else: an item is removed only when an owner file of ours
// names it, and only when its writer is gone.
class UnfinishedCopySweep {
public:
    enum class Outcome { Removed, Kept };

    // The unfinished copy whose owner file is `ownerFile`, with that file,
    // when the file is this user's, in our format, written on this machine,
    // and its writer is gone: no one holds its lock, and its process has
    // ended or the machine has started again since. Anything else is kept.
    static Outcome removeIfAbandoned(const std::filesystem::path& ownerFile);

    // Every abandoned unfinished copy in `folder`.
    static void removeAbandonedIn(const std::filesystem::path& folder);

    // The records of this user's unfinished copies.
    static std::vector<std::filesystem::path> records();
    // The copy a record names, when abandoned; the record goes with it, or
    // alone when its copy is gone. A copy on a volume that is not there now
    // keeps its record for a later start.
    static Outcome removeRecorded(const std::filesystem::path& record);
};

} // namespace tolvane
