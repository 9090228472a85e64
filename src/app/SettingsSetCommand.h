#pragma once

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
class SettingsSetCommand {
public:
    explicit SettingsSetCommand(std::vector<std::string> arguments, std::FILE* err = stderr);

    // Silent on success. 0 when the change is made and saved, 1 when the system or the store
    // refused it, 2 for arguments that make no sense (nothing is changed then).
    int run();

private:
    int usage(const std::string& problem) const;
    // Stores the value all or nothing; tells the user when it could not be saved.
    bool commit(PlistDefaults& defaults, PlistValue value, std::string_view key) const;
    void reportNotSaved(const PlistDefaults& defaults, std::string_view key) const;

    std::vector<std::string> arguments_;
    std::FILE* err_;
};

} // namespace tolvane
