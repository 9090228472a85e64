#pragma once

#include "base/Never.h"
#include "base/Signal.h"

#include <filesystem>

namespace tolvane {

// Waits for a held or uncertain library to become free. The package folder is
// watched with inotify (the editor's ".lock" is closed inside it when the
// editor lets go), and the open state is probed every five seconds as well,
// for network file systems that report nothing. The library is followed by
// path and identity: renamed, moved to the Trash, deleted or unmounted, it is
// let go. Every look at the library, and setting up the inotify watch, runs
// on the background pool, so a share that stops answering blocks nothing.
class FreeWatch {
public:
    enum class Outcome {
        Free,  // nobody holds it any more
        Gone,  // no longer the library at the watched path
    };

    static constexpr double kCheckInterval = 5.0;
    // How long a library must stay free before it counts as free.
    static constexpr double kConfirmDelay = 1.0;

    // One outcome, then completion. Subscribe and dispose on the main thread.
    static Signal<Outcome, Never> watch(std::filesystem::path library);
};

} // namespace tolvane
