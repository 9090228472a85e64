/*
 * Helpers that put bytes, times and access-control values on disk for tests. writeFile,
 * writeSeededFile and setTimes throw std::runtime_error on failure; posixAcl only builds a string.
 */
#include "support/FileMaking.h"

#include <fcntl.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

namespace tolvane::test {

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // This check comes after the write, so a file that could not be opened is caught here as well.
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

void writeSeededFile(const std::filesystem::path& path, std::size_t size, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // Each 64-bit draw fills up to eight bytes, lowest byte first. For size 10 the second draw
    // supplies only two bytes, and the same seed always gives the same bytes.
    for (std::size_t i = 0; i < size; i += 8) {
        const auto value = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = char(value >> (8 * j));
    }
    writeFile(path, bytes);
}

void setTimes(const std::filesystem::path& path, std::int64_t accessedNanoseconds, std::int64_t modifiedNanoseconds)
{
    // Splits nanoseconds into seconds and a remainder: 1500000000 becomes 1 s and 500000000 ns.
    const struct timespec times[2] = {{accessedNanoseconds / 1000000000, accessedNanoseconds % 1000000000},
                                      {modifiedNanoseconds / 1000000000, modifiedNanoseconds % 1000000000}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + path.string());
}

std::string posixAcl(unsigned mode, const std::vector<std::pair<unsigned, unsigned>>& userPermissions)
{
    // The kernel's layout: a version word, then (tag, permissions, id)
    // entries sorted by tag and id.
    std::string value;
    auto put = [&](std::uint32_t word, int bytes) {
        for (int i = 0; i < bytes; ++i)
            value.push_back(char(word >> (8 * i)));
    };
    auto entry = [&](unsigned tag, unsigned permissions, std::uint32_t id) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    };
    constexpr std::uint32_t kUndefined = 0xffffffff;
    // Words are written lowest byte first. For mode 0640 with user 1000 granted 6, the entries are
    // owner 6, user 1000 6, group 4, a mask of 4|6 = 6, and others 0. Named users are written in
    // the order given.
    put(2, 4);
    entry(0x01, (mode >> 6) & 7, kUndefined);
    unsigned mask = (mode >> 3) & 7;
    for (const auto& [user, permissions] : userPermissions) {
        entry(0x02, permissions, user);
        mask |= permissions;
    }
    entry(0x04, (mode >> 3) & 7, kUndefined);
    entry(0x10, mask, kUndefined);
    entry(0x20, mode & 7, kUndefined);
    return value;
}

} // namespace tolvane::test
