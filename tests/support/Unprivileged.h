#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane::test {

// Runs body in a child process that file permissions bind: as root, the child
// becomes nobody first; anyone else stays who they are, stopped only by modes
// that deny the owner too (chmod 000 stops both). Answers the child's exit
// status, or nothing when the child could not give up its rights (the caller
// skips its test then). The folders body touches must be reachable for nobody.
std::optional<int> runUnprivileged(const std::function<int()>& body);

// Runs body in a child process of another user than the caller's (nobody, as
// runUnprivileged makes it), so that the caller's own files are someone
// else's to it. Only root can; otherwise answers nothing and runs nothing.
std::optional<int> runAsAnotherUser(const std::function<int()>& body);

// Gives `root` and everything below it to the user runAsAnotherUser runs as,
// except the folders in `keep` (with their contents), which stay root's and
// are left readable but not writable, so that user cannot change them.
void handToUnprivileged(const std::filesystem::path& root, const std::vector<std::filesystem::path>& keep = {});

} // namespace tolvane::test
