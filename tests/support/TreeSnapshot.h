#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tolvane::test {

// What the file system keeps about every item of a tree, read without
// following links and without changing access times where the kernel allows,
// to tell whether a copy is identical to its source and whether a tree was
// touched.
struct TreeSnapshot {
    struct Item {
        mode_t mode = 0; // type and permission bits
        uid_t user = 0;
        gid_t group = 0;
        std::int64_t size = 0;
        std::int64_t blocks = 0; // allocated, in 512-byte units; not compared
        std::int64_t modified = 0; // nanoseconds
        std::int64_t accessed = 0; // nanoseconds; compared except for links
        dev_t device = 0;          // of device nodes
        std::string target;        // of links
        std::uint64_t contentHash = 0;
        std::map<std::string, std::string> attributes;
    };

    // Keyed by the path relative to the root; the root itself is "".
    std::map<std::string, Item> items;

    static TreeSnapshot of(const std::filesystem::path& root);

    // One line per difference, empty when both trees are the same. The sizes
    // of folders depend on the file system and are not compared; access
    // times only when asked (reading as someone other than the owner
    // updates them).
    static std::vector<std::string> differences(const TreeSnapshot& expected, const TreeSnapshot& actual,
                                                bool accessTimes = true);
};

} // namespace tolvane::test
