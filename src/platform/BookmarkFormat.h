#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// The layout of macOS URL bookmark data, shared by the resolver and the writer.
// All words are little-endian; offsets count from the start of the data area.
struct BookmarkFormat {
    static constexpr char kMagic[4] = {'b', 'o', 'o', 'k'};
    static constexpr uint32_t kVersion = 0x10040000;
    static constexpr std::size_t kHeaderSize = 48;
    static constexpr uint32_t kTocMagic = 0xFFFFFFFE;
    // The table of contents that describes the bookmarked item itself.
    static constexpr uint32_t kMainTocIdentifier = 1;
    static constexpr std::size_t kTocHeaderSize = 20;
    static constexpr std::size_t kTocRecordSize = 12;
    static constexpr std::size_t kItemHeaderSize = 8;
    static constexpr uint32_t kStringKeyFlag = 0x80000000;

    enum Type : uint32_t {
        kString = 0x0101,
        kData = 0x0201,
        kArray = 0x0601,
        kUrl = 0x0901,
    };

    enum Key : uint32_t {
        kPathComponents = 0x1004,
        kVolumePath = 0x2002,
        kVolumeUrl = 0x2005,
    };
};

} // namespace tolvane
