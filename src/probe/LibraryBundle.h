#pragma once

#include "base/Result.h"
#include "platform/AtomicFile.h"
#include "probe/LibraryOpenState.h"
#include "probe/LockOwner.h"

#include <filesystem>
#include <string_view>
#include <variant>

namespace tolvane {

// What Tolvane learns about a library package from the few small files the
// editor keeps in it. Stateless and synchronous; the probes never fail: every
// file-system problem answers a neutral value. Only the marker and the cache
// reset write, they are meant for Tolvane's own copies, and they say when the
// write failed, since a copy without them must not be handed over.
class LibraryBundle {
public:
    static constexpr std::string_view kPathExtension = "fcpbundle";
    // The empty file inside a package that marks it as one of Tolvane's temporary copies.
    static constexpr const char* kMarkerName = ".tlvn";

    // Tries the exclusive lock on ".lock" and releases it at once; a lock that
    // cannot be taken for any reason is Open.
    static LibraryOpenState libraryOpenState(const std::filesystem::path& library);
    // The same for the package open at `packageFd` (an O_PATH descriptor will
    // do): the names inside it are looked up from there, not from the root.
    static LibraryOpenState libraryOpenStateAt(int packageFd);

    // The owner recorded in ".lock-info", else in ".lockinfo".
    static LockOwner readLockInfo(const std::filesystem::path& library);

    // Top-level items that hold "CurrentVersion.fcpevent"; hidden items are skipped.
    static int numEvents(const std::filesystem::path& library);

    // Writes the marker into the package.
    static Result<std::monostate, AtomicFile::Error> addTLVNMarkerWithPath(const std::filesystem::path& library);
    static bool libraryHasTLVNMarker(const std::filesystem::path& library);

    // Detaches a copy from the cache folder of the library it was made from.
    // A copy without settings, or with settings that are no dictionary, has
    // nothing to detach.
    static Result<std::monostate, AtomicFile::Error> removeExternalCacheWithPath(const std::filesystem::path& library);
};

} // namespace tolvane
