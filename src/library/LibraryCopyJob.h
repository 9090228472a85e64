#pragma once

#include "base/Result.h"
#include "base/Signal.h"
#include "files/FileUtilities.h"
#include "settings/Preferences.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // A failure with what caused it and the item concerned, for the user.
    struct Failure {
        FileCopyErrors error;
        std::string reason;
        // What the copy left: its unfinished folder, under a hidden name that
        // no one takes for a library, which Tolvane removes when it next starts.
        std::optional<std::filesystem::path> left;
        bool operator==(const Failure&) const = default;
    };

    // Where copies go: the user's choice, or the command line's.
    struct Destination {
        Preferences::Destination kind = Preferences::Destination::Videos;
        // The folder for Custom; empty when none was chosen.
        std::filesystem::path folder;

        // "destination" and the folder stored under the empty key.
        static Destination fromPreferences();
    };

    // What one copy reports: first where it goes (no bytes yet), then progress,
    // and last, just before completion, a final report with all the bytes.
    struct Progress {
        // The name the copy gets once it is whole: the first one free when it
        // began, or in the final report the one it got (a later one when
        // another item took that name meanwhile).
        std::filesystem::path destination;
        // Where the copy is built until then.
        std::filesystem::path unfinished;
        bool isReport = false;
        std::int64_t bytesCopied = 0;
        // Bytes copied over the document's size at that moment: not clamped, so
        // above 1 while the size is still being computed, infinite while it is 0.
        double fraction = 0;
        bool isFinal = false;
        // In the final report: files of the library that kept changing while
        // they were copied (it was in use); their copies hold the last whole read.
        std::vector<std::filesystem::path> changedFiles;
    };

    static constexpr const char* kCopyIconName = "Lib-ephemeral-icon512";

    // Each subscription copies the document's library once: progress as the
    // bytes copied over the document's size at that moment, then completion
    // or one failure, all on the copying thread. Nothing is copied when the
    // document is gone or its library unavailable; the signal just completes.
    // Disposing cancels: a copy that had begun is removed at once, without
    // waiting for copying threads stuck in a read of a share that does not
    // answer; they add nothing when they carry on. A copy is work in progress
    // (WorkInProgress) from its subscription until it is handed over or
    // removed, not while those threads carry on. The document is held weakly
    // throughout.
    // Without a destination, the user's choice is read at each subscription.
    static Signal<double, FileCopyErrors> makeCopy(std::weak_ptr<LibraryDocument> document, bool deleteAfterUse,
                                                   std::optional<Destination> destination = std::nullopt);

    // makeCopy with the failure's reason and what it left.
    static Signal<double, Failure> copyFractions(std::weak_ptr<LibraryDocument> document, bool deleteAfterUse,
                                                 std::optional<Destination> destination = std::nullopt);

    // makeCopy with the destination, the byte counts, the files that changed
    // and the reasons of failures. The library is checked and the copy's
    // unfinished folder made on the background pool right after
    // subscription, so a share that does not answer holds up no caller; an
    // unavailable library is reported on the main queue. The copy gets its
    // name only once it is whole, marked and given its metadata: the first
    // one free then, taken without replacing anything, so two copies made
    // together never share one, and nothing named like a library is ever
    // half a copy. A cancellation or a failed finishing step removes only the
    // folder this subscription made.
    static Signal<Progress, Failure> copyWithProgress(std::weak_ptr<LibraryDocument> document, bool deleteAfterUse,
                                                      std::optional<Destination> destination = std::nullopt);

    // The name the copy of `library` takes, in the folder that receives it,
    // which is created when missing. A folder inside the library itself is
    // refused before anything is created: Tolvane never writes into a library.
    static Result<FileUtilities::FreeName, Failure> copyNameFor(const std::filesystem::path& library,
                                                                const Destination& destination);
    // The first free path for that name now.
    static Result<std::filesystem::path, Failure> copyPathFor(const std::filesystem::path& library,
                                                               const Destination& destination);

    // The text after the library's name that names a copy, and the folder of
    // the Movies folder that receives copies.
    static const std::string& copyFileNameSuffix();
    static const std::string& copyFolderName();

    // Removes, on the background pool, the unfinished copies that no live
    // process writes any more: those recorded for this user, and those in the
    // folders that receive copies by the user's choice. Any thread. `done`
    // runs on the main queue once every one has been looked at.
    static void removeUnfinishedCopies(std::function<void()> done = {});
};

} // namespace tolvane
