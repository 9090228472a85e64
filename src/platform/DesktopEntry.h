#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// Pieces of freedesktop desktop entries.
class DesktopEntry {
public:
    // The application's desktop file ID, without ".desktop".
    static constexpr std::string_view kApplicationId = "io.tolvane.Tolvane";
    // The identifier under which the application's login item is kept.
    static constexpr std::string_view kLauncherId = "io.tolvane.TLVNLauncher";

    // One argument of an Exec line, quoted and escaped as the entry rules ask.
    static std::string execArgument(std::string_view argument);

    // The file of the program running now, wherever it was started from.
    static std::filesystem::path runningExecutable();
};

} // namespace tolvane
