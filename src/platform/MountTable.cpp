/*
 * Lists mount points by reading /proc/self/mountinfo afresh on each call and taking each line's
 * fifth field, with the kernel's octal escapes undone. The two queries compare those points with a
 * path through PathComponents, lexically and without resolving symlinks, so they see mounts made
 * since the last call.
 */
#include "platform/MountTable.h"

#include "platform/PathComponents.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tolvane {

namespace {

std::string unescape(std::string_view field)
{
    std::string result;
    result.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                // "\040" becomes 0*64 + 4*8 + 0 = 32, a space. A backslash that is not followed by
                // three octal digits is copied unchanged.
                result += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        result += field[i];
    }
    return result;
}

} // namespace

std::vector<std::filesystem::path> MountTable::parse(std::string_view mountinfo)
{
    std::vector<std::filesystem::path> points;
    while (!mountinfo.empty()) {
        auto end = mountinfo.find('\n');
        auto line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ..." separated by single spaces.
        std::size_t start = 0;
        // Skipping four spaces lands on the fifth field, the mount point. Lines with fewer fields,
        // or with nothing after the fourth space, are skipped.
        for (int field = 0; field < 4 && start != std::string_view::npos; ++field) {
            start = line.find(' ', start);
            if (start != std::string_view::npos)
                ++start;
        }
        if (start == std::string_view::npos || start >= line.size())
            continue;
        auto stop = line.find(' ', start);
        auto point = unescape(line.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
        // Only absolute mount points are kept.
        if (!point.empty() && point[0] == '/')
            points.emplace_back(point);
    }
    return points;
}

std::vector<std::filesystem::path> MountTable::mountPoints()
{
    std::ifstream file("/proc/self/mountinfo");
    if (!file)
        return {};
    std::ostringstream contents;
    contents << file.rdbuf();
    return parse(contents.str());
}

bool MountTable::isMountPoint(const std::filesystem::path& folder)
{
    auto wanted = PathComponents::normal(folder);
    for (const auto& point : mountPoints()) {
        if (PathComponents::normal(point) == wanted)
            return true;
    }
    return false;
}

std::optional<std::filesystem::path> MountTable::mountPointContaining(const std::filesystem::path& path)
{
    if (!path.is_absolute())
        return std::nullopt;
    std::optional<std::filesystem::path> deepest;
    std::size_t deepestLength = 0;
    for (const auto& point : mountPoints()) {
        auto length = PathComponents::count(point);
        // Depth is counted in components, and only a strictly deeper match replaces the current
        // one. For "/home/a", "/" has one component and "/home" two, so "/home" wins.
        if (PathComponents::isWithin(path, point) && (!deepest || length > deepestLength)) {
            deepest = point;
            deepestLength = length;
        }
    }
    return deepest;
}

} // namespace tolvane
