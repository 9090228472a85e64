#pragma once

#include "base/Disposable.h"
#include "base/Observer.h"
#include "base/Signal.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
    static std::filesystem::path uniquePath(const std::filesystem::path& path);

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

    // True when an item exists at `url`. Otherwise warns the user that the
    // library is unavailable, saying whether it is gone or its volume is not
    // mounted, waits for the warning to be dismissed and answers false.
    static bool checkAvailabilityWithUrl(const std::filesystem::path& url);
};

} // namespace tolvane
