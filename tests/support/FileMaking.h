#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::test {

// Writes text to a new or existing file, replacing what was there.
void writeFile(const std::filesystem::path& path, const std::string& text);

// A file of `size` bytes that differ from those of other seeds.
void writeSeededFile(const std::filesystem::path& path, std::size_t size, unsigned seed);

// Sets access and modification times, without following a link.
void setTimes(const std::filesystem::path& path, std::int64_t accessedNanoseconds, std::int64_t modifiedNanoseconds);

// The extended-attribute value of a POSIX access-control list that grants
// `permissions` (rwx bits) to the named users besides the owner, group and
// others of a file with mode `mode`.
std::string posixAcl(unsigned mode, const std::vector<std::pair<unsigned, unsigned>>& userPermissions);

} // namespace tolvane::test
