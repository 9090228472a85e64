#pragma once

#include "app/Command.h"

#include <cstdio>

namespace tolvane {

// `tolvane settings`: every preference with its value and where the value
// comes from (stored, the registered default, or not set at all).
class SettingsCommand : public Command {
public:
    explicit SettingsCommand(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

    std::string_view name() const override { return "settings"; }
    std::string_view summary() const override;
    void declare(QCommandLineParser& parser) const override;
    std::optional<std::string> take(const CommandArguments& arguments) override;
    // 0; 1 when the preferences file exists but cannot be read (never changed here).
    int run() override;

    // How the custom folder's key, which has no name, is shown and typed.
    static constexpr const char* kCustomFolderName = "customFolder";

private:
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace tolvane
