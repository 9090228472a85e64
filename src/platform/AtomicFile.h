#pragma once

#include "base/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvane {

// Replaces a file's contents so that readers see either the old or the new
// bytes, never a mix, and a crash leaves the old file whole.
class AtomicFile {
public:
    struct Error {
        int code = 0;         // errno
        std::string message;  // the step, the path and the system's text
    };

    // Writes a temporary file beside path, flushes it to disk and renames it
    // over path, then flushes the folder. The file gets the given permissions;
    // without them a replaced file keeps its own and a new one gets the usual
    // ones for the process's umask.
    static Result<std::monostate, Error> write(const std::filesystem::path& path, std::string_view bytes,
                                               std::optional<unsigned> mode = std::nullopt);

    // Writes only when the file is missing or its bytes or permissions differ;
    // answers whether it wrote.
    static Result<bool, Error> update(const std::filesystem::path& path, std::string_view bytes,
                                      std::optional<unsigned> mode = std::nullopt);
};

} // namespace tolvane
