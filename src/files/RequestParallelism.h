#pragma once

#include <filesystem>
#include <initializer_list>

namespace tolvane {

// How many threads a walk or a copy runs. A local disk is kept busy by a
// few; a share answers every call after a round trip, and only many calls in
// flight at once hide it.
class RequestParallelism {
public:
    static constexpr unsigned kRemoteThreads = 32;

    // `localThreads` when every path lies on a local file system, otherwise
    // kRemoteThreads (never fewer than `localThreads`).
    static unsigned forPaths(unsigned localThreads, std::initializer_list<std::filesystem::path> paths);
};

} // namespace tolvane
