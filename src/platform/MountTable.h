#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane {

// The mount points this process sees, read from /proc/self/mountinfo at each call.
class MountTable {
public:
    // Every mount point, in the kernel's order; empty when the table cannot be read.
    static std::vector<std::filesystem::path> mountPoints();

    // Whether `folder`, as written, is a mount point.
    static bool isMountPoint(const std::filesystem::path& folder);

    // The deepest mount point that holds the absolute, symlink-free `path`;
    // nothing when the table cannot be read or the path is relative.
    static std::optional<std::filesystem::path> mountPointContaining(const std::filesystem::path& path);

    // The mount points of a mountinfo text, with the kernel's octal escapes
    // ("\040" for a space) undone. Malformed lines are skipped.
    static std::vector<std::filesystem::path> parse(std::string_view mountinfo);
};

} // namespace tolvane
