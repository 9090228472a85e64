#pragma once

#include <filesystem>
#include <string>

namespace tolvane {

// Names the background pool's lane for questions about a path: the mount
// point that holds it, as written, so that the questions put to one share wait
// behind each other when it stops answering, and never behind another's.
// Asks only the mount table, which it keeps and reads again when the kernel
// says it changed: cheap enough for every question, on any thread.
class FileSystemLane {
public:
    static std::string of(const std::filesystem::path& path);
};

} // namespace tolvane
