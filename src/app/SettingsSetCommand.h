#pragma once

#include "app/Command.h"
#include "platform/PlistValue.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class PlistDefaults;

// `tolvane settings set KEY VALUE` and `tolvane settings set destination
// custom DIR`: changes a preference through the same operations as the
// options menu, so the login item and the default application follow, for
// studios that configure many stations by script. Like a start of the
// application it first makes sure the desktop integration is in place.
class SettingsSetCommand : public Command {
public:
    explicit SettingsSetCommand(std::FILE* err = stderr) : err_(err) {}

    std::string_view name() const override { return "settings set"; }
    std::string_view summary() const override;
    void declare(QCommandLineParser& parser) const override;
    std::optional<std::string> take(const CommandArguments& arguments) override;
    // Silent on success. 0 when the change is made and saved, 1 when the system or the store
    // refused it, 2 for a value that makes no sense (nothing is changed then).
    int run() override;

private:
    int usage(const std::string& problem) const;
    // Stores the value all or nothing; tells the user when it could not be saved.
    bool commit(PlistDefaults& defaults, PlistValue value, std::string_view key) const;
    void reportNotSaved(const PlistDefaults& defaults, std::string_view key) const;

    std::vector<std::string> arguments_;
    std::FILE* err_;
};

} // namespace tolvane
