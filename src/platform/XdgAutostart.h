#pragma once

#include "platform/LoginItems.h"

#include <filesystem>

namespace tolvane {

// Login items as XDG autostart entries "<identifier>.desktop", each starting
// the application in the background.
class XdgAutostart : public LoginItems {
public:
    // $XDG_CONFIG_HOME/autostart and the running executable.
    XdgAutostart();
    XdgAutostart(std::filesystem::path folder, std::filesystem::path executable);

    bool setEnabled(std::string_view identifier, bool enabled) override;
    bool isEnabled(std::string_view identifier) override;

    std::filesystem::path entryPath(std::string_view identifier) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

} // namespace tolvane
