#pragma once

#include "base/Result.h"
#include "base/Signal.h"
#include "settings/Preferences.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane {

class LibraryDocument;

// Makes a temporary copy of a library in the background and turns it into a
// library of its own: detached from the original's cache, marked as a copy,
// given its own icon, handed to Final Cut Pro and to the deleter.
class LibraryCopyJob {
public:
    enum class FileCopyErrors {
        UnableToCreateDestinationFolder,
        UnableToCopy,
    };

    // Where copies go: the user's choice, or the command line's.
    struct Destination {
        Preferences::Destination kind = Preferences::Destination::Videos;
        // The folder for Custom; empty when none was chosen.
        std::filesystem::path folder;

        // "destination" and the folder stored under the empty key.
        static Destination fromPreferences();
    };

    // What one copy reports: first where it goes (no bytes yet), then progress.
    struct Progress {
        std::filesystem::path destination;
        bool isReport = false;
        std::int64_t bytesCopied = 0;
        // Bytes copied over the document's size at that moment: not clamped, so
        // above 1 while the size is still being computed, infinite while it is 0.
        double fraction = 0;
    };

    static constexpr const char* kCopyIconName = "Lib-ephemeral-icon512";

    // Each subscription copies the document's library once: progress as the
    // bytes copied over the document's size at that moment, then completion
    // or one failure, all on the copying thread. Nothing is copied when the
    // document is gone or its library unavailable; the signal just completes.
    // Disposing cancels: a copy that had begun is removed once the copying
    // thread has stopped writing. The document is held weakly throughout.
    // Without a destination, the user's choice is read at each subscription.
    static Signal<double, FileCopyErrors> makeCopy(std::weak_ptr<LibraryDocument> document, bool deleteAfterUse,
                                                   std::optional<Destination> destination = std::nullopt);

    // makeCopy with the destination and the byte counts, for the command line.
    static Signal<Progress, FileCopyErrors> copyWithProgress(std::weak_ptr<LibraryDocument> document,
                                                             bool deleteAfterUse,
                                                             std::optional<Destination> destination = std::nullopt);

    // Where the copy of `library` goes, creating the folder that receives it
    // when it is missing; the first free name there.
    static Result<std::filesystem::path, FileCopyErrors> copyPathFor(const std::filesystem::path& library,
                                                                      const Destination& destination);

    // The text after the library's name that names a copy, and the folder of
    // the Movies folder that receives copies.
    static const std::string& copyFileNameSuffix();
    static const std::string& copyFolderName();

    // Runs `done` on the main queue once no copy is running or being removed
    // any more (at once when none is), so that a process can end safely.
    static void whenIdle(std::function<void()> done);
};

} // namespace tolvane
