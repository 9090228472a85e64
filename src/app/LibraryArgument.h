#pragma once

#include "base/Result.h"

#include <filesystem>
#include <string>

namespace tolvane {

// A library named on the command line.
class LibraryArgument {
public:
    // The absolute, normalised path of an existing "*.fcpbundle" folder, or a
    // one-line message that says what is wrong with the argument.
    static Result<std::filesystem::path, std::string> resolve(const std::string& argument);
    // The same from the name alone, without touching the file system, which
    // may be a share that does not answer: whether the library is there is
    // for its reading to tell.
    static Result<std::filesystem::path, std::string> named(const std::string& argument);
};

} // namespace tolvane
