#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tolvane {

// Reads the file path out of macOS URL bookmark data without touching the file
// system: nothing is mounted, looked up or shown. Bookmarks come from files that
// other machines write, so every offset, length and count is checked and any
// malformed blob answers an error.
class BookmarkResolver {
public:
    enum class Error {
        TooLarge,        // larger than kMaxBlobSize
        BadHeader,       // not bookmark data, or its lengths do not fit the blob
        BadTable,        // a table of contents is missing, out of bounds or loops
        BadItem,         // an item lies outside the data or has an unexpected type
        NoPath,          // neither path components nor a file URL name the target
        BadPath,         // the components do not make a plain absolute path
    };

    static constexpr std::size_t kMaxBlobSize = 1 << 20;
    static constexpr std::size_t kMaxPathLength = 64 * 1024;
    static constexpr int kMaxTables = 64;

    // The absolute path the bookmark names.
    static Result<std::string, Error> resolve(std::span<const uint8_t> blob);

    // The mount point of the volume that held the target when the bookmark was made.
    static Result<std::string, Error> volumePath(std::span<const uint8_t> blob);
};

} // namespace tolvane
