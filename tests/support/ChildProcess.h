#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tolvane::test {

// Runs body in a child process once prepare, run first in the child, has
// answered true. Answers the child's exit status, or nothing when prepare
// answered false.
std::optional<int> runChild(const std::function<bool()>& prepare, const std::function<int()>& body);

// For a child: enters a user namespace and a mount namespace of its own,
// where the caller's user and group are root (asRoot; whose capabilities
// then reach the caller's own files) or stay themselves (the namespace's
// capabilities reach nothing of theirs).
bool enterUserNamespace(bool asRoot = true);

// Runs body in a child process whose mount namespace holds a fresh tmpfs at
// mountPoint, mounted with the given options (e.g. "size=1m" or
// "size=8m,nr_inodes=16"), so a test can fill a small file system. As root
// the namespace is the child's own; otherwise it lives in a user namespace.
// Answers the child's exit status, or nothing when mounting is not permitted
// here (the caller skips its test then).
std::optional<int> runOnSmallFileSystem(const std::filesystem::path& mountPoint, const std::string& options,
                                        const std::function<int()>& body);

// Runs body in a child process without privileges: as root, the child
// becomes the user and group "nobody" (65534) with no supplementary groups;
// otherwise it keeps the unprivileged identity it has. Answers the child's
// exit status, or nothing when the identity could not be dropped.
std::optional<int> runAsUnprivilegedUser(const std::function<int()>& body);

// The user and group an unprivileged child of runAsUnprivilegedUser runs as.
unsigned unprivilegedUser();
unsigned unprivilegedGroup();

} // namespace tolvane::test
