/*
 * Raises the thread count to kRemoteThreads when any of the given paths lies on a remote file
 * system, and never lowers it below localThreads.
 */
#include "files/RequestParallelism.h"

#include "platform/FileSystemKind.h"

#include <algorithm>

namespace tolvane {

unsigned RequestParallelism::forPaths(unsigned localThreads, std::initializer_list<std::filesystem::path> paths)
{
    const bool remote = std::any_of(paths.begin(), paths.end(), [](const auto& path) { return FileSystemKind::isRemote(path); });
    return remote ? std::max(localThreads, kRemoteThreads) : localThreads;
}

} // namespace tolvane
