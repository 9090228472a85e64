#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvane::test {

// The whole contents of a file as bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace tolvane::test
