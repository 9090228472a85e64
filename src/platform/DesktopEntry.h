#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// Pieces of freedesktop desktop entries.
class DesktopEntry {
public:
    // One argument of an Exec line, quoted and escaped as the entry rules ask.
    static std::string execArgument(std::string_view argument);

    // The file of the program running now, wherever it was started from.
    static std::filesystem::path runningExecutable();
};

} // namespace tolvane
