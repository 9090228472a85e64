#pragma once

#include "base/Disposable.h"
#include "base/Observer.h"
#include "base/Result.h"
#include "base/Signal.h"
#include "probe/LibraryPackage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tolvane {

// File-system operations shared by the library document, the copy job, the
// temporary-copy deleter and the recent-libraries code. Holds no state.
class FileUtilities {
public:
    enum class FileErrors { BadEnumeration, BadResource };

    // Where a library lies: on a volume that is there or not, and which one.
    struct VolumeState {
        bool mounted = true;
        // Absent for the start-up volume.
        std::optional<std::string> volumeName;
        bool operator==(const VolumeState&) const = default;
    };

    static constexpr std::string_view kVolumesPrefix = "/Volumes/";

    // Why no free name could be had: the errno value and the path it concerns.
    struct NameError {
        int code = 0;
        std::filesystem::path path;
        // "REASON: PATH"
        std::string description() const;
    };

    // A name for a new item in `folder`: `base` + `tail` + `extension`, then
    // with "-N" before the extension for N = 1, 2, … When the name is longer
    // than the file system allows, `base` is shortened (on a character
    // boundary), never `tail`, the number or `extension`.
    struct FreeName {
        std::filesystem::path folder;
        std::string base;
        std::string tail;
        std::string extension;  // with its dot, or empty

        // `path` split as its stem and extension, nothing in the tail.
        static FreeName of(const std::filesystem::path& path);
    };

    // How many names are tried before a search gives up (EEXIST).
    static constexpr unsigned kMaxCandidates = 10000;

    // The total logical size of the regular files and symbolic links at or
    // below `path` ("~" stands for the home folder), hidden items left out
    // and links not followed. Returns at once; the walk runs on the
    // background pool and sends, on its threads, rising running totals, then
    // the final total once more and completion. A regular file sends its size
    // alone. An item that cannot be read, or a folder that cannot be opened,
    // fails with BadEnumeration before any value. Disposing the answer stops
    // the walk: nothing more is sent, not even completion.
    static Disposable directorySize(const std::string& path, Observer<std::uint64_t, FileErrors> observer);

    // directorySize as a cold signal: each subscription walks afresh.
    static Signal<std::uint64_t, FileErrors> directorySizeSignal(std::string path);

    // Whether `url` lies in the Trash of its file system. False when that Trash cannot be told.
    static bool isInTrash(const std::filesystem::path& url);

    // `path` when nothing is there, else the first free "BASE-N.EXT", N = 1, 2, …
    // A candidate that cannot be checked (no search permission, a link loop, a
    // path too long even once shortened) ends the search with its error.
    static Result<std::filesystem::path, NameError> uniquePath(const std::filesystem::path& path);
    static Result<std::filesystem::path, NameError> uniquePath(const FreeName& name);

    // Creates a folder (private to its owner, `mode`) under the first free name,
    // exclusively: a name taken meanwhile by another process is skipped, so two
    // callers never get the same folder. Fails as uniquePath does, or with the
    // error of the creation.
    static Result<std::filesystem::path, NameError> createUniqueFolder(const FreeName& name, mode_t mode = 0700);

    // Renames the item at `from` to the first free name in `name.folder`
    // (the same file system), never replacing anything: a name taken between
    // the look and the rename is skipped. Fails as uniquePath does, or with
    // the error of the rename.
    static Result<std::filesystem::path, NameError> renameToUniqueName(const std::filesystem::path& from,
                                                                       const FreeName& name);

    // The longest name, in bytes, that the file system holding `folder` accepts.
    static std::size_t maximumNameLength(const std::filesystem::path& folder);

    // The volume of `url`: "/Volumes/NAME", "/media/USER/NAME",
    // "/run/media/USER/NAME", "/mnt/NAME" and GIO's shares
    // "/run/user/UID/gvfs/NAME" are volumes, mounted when "/Volumes/NAME" or
    // the share's folder exists, or when the others are mount points;
    // everything else is on the start-up volume, which is always mounted.
    static VolumeState isVolumeMounted(const std::filesystem::path& url);
    // The same for a library that was last seen on the file system mounted at
    // `lastMount` (see mountHolding): while that is no mount point, wherever
    // it was, the library counts as on an unmounted volume of that name.
    static VolumeState isVolumeMounted(const std::filesystem::path& url,
                                       const std::optional<std::filesystem::path>& lastMount);
    // Where the file system that holds the existing item at `url` is mounted;
    // nothing when the item or the mount table cannot be read.
    static std::optional<std::filesystem::path> mountHolding(const std::filesystem::path& url);

    // Whether a library (LibraryPackage) is at `url`; if not, what is there
    // instead and, for a missing one, the state of its volume, which say why.
    // Touches the file system: any thread.
    struct Availability {
        bool available = true;
        VolumeState volume;
        LibraryPackage::Examination package;
        bool operator==(const Availability&) const = default;
    };
    static Availability availabilityOfUrl(const std::filesystem::path& url);
    // For an unavailable item: warns the user that the library is
    // unavailable, saying whether it is gone, its volume is not mounted, it is
    // no library or it could not be read (and the system's reason), and waits
    // for the warning to be dismissed. Main thread.
    static void warnUnavailable(const Availability& availability);

    // availabilityOfUrl without blocking the main thread on the item's file
    // system: asks in the background, then on the main queue warns when the
    // item is not there, or calls `whenAvailable`. Main thread.
    static void checkAvailabilityInBackground(const std::filesystem::path& url, std::function<void()> whenAvailable);
};

} // namespace tolvane
