#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace tolvane::test {

// Runs body in a child process that cannot write into folder: as root, where
// permissions stop nothing, through a read-only bind mount in a mount
// namespace of the child's own; otherwise by taking the folder's write
// permission away for the time of the run. Answers the child's exit status, or
// nothing when neither way is open (the caller skips its test then).
std::optional<int> runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<int()>& body);

} // namespace tolvane::test
