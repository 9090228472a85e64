#pragma once

#include <functional>
#include <optional>

namespace tolvane::test {

// Runs body in a child process that file permissions bind: as root, the child
// becomes nobody first. Answers the child's exit status, or nothing when the
// child could not give up its rights (the caller skips its test then). The
// folders body touches must be reachable for nobody.
std::optional<int> runUnprivileged(const std::function<int()>& body);

} // namespace tolvane::test
