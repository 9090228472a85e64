#pragma once

#include "base/Result.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace tolvane {

// Reads small files that other machines may have written: never more than a
// given number of bytes, never blocking on a FIFO put in place of the file,
// and only regular files.
class BoundedFile {
public:
    enum class Error { NotFound, Unreadable, TooLarge };

    static Result<std::string, Error> read(const std::filesystem::path& path, std::size_t maxBytes);
};

} // namespace tolvane
