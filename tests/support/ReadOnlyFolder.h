#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace tolvane::test {

// Runs body in a child process that can change nothing in folder, however
// the permissions there read: the folder is mounted read-only (EROFS) in a
// mount namespace of the child's own, inside a user namespace of its own
// when not root. The child keeps its user and root its rights. Answers the
// child's exit status, or nothing when no such namespace can be made (the
// caller skips its test then).
std::optional<int> runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<int()>& body);

} // namespace tolvane::test
