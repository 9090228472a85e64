#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// `tolvane settings`: every preference with its value and where the value
// comes from (stored, the registered default, or not set at all).
class SettingsCommand {
public:
    explicit SettingsCommand(std::vector<std::string> arguments, std::FILE* out = stdout, std::FILE* err = stderr);

    // 0; 1 when the preferences file exists but cannot be read (never changed
    // here); 2 for arguments that make no sense.
    int run();

    // How the custom folder's key, which has no name, is shown and typed.
    static constexpr const char* kCustomFolderName = "customFolder";

private:
    std::vector<std::string> arguments_;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace tolvane
