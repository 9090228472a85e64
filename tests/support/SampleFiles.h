#pragma once

#include "support/Skip.h"

#include <filesystem>

namespace tolvane::test {

// The real sample files made on macOS, kept outside the project.
inline std::filesystem::path sampleFile(const std::filesystem::path& relative)
{
    return std::filesystem::path(TOLVANE_FIXTURES_DIR) / relative;
}

} // namespace tolvane::test

// Skips the current test when a sample file or folder is absent.
#define SKIP_WITHOUT_SAMPLE(path)                                                                \
    if (!std::filesystem::exists(path))                                                          \
    TOLVANE_SKIP() << "sample not found at " << (path) << " (the shared fixtures folder)"
