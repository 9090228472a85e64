// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/LoginItems.h"

#include <filesystem>

namespace tolvane {

// Login items as XDG autostart entries, each starting the application in the
// background. The launcher's item is the application started with
// --background, so its entry is named after the application's desktop file
// ID, as desktops expect to match an autostarted program to its application.
class XdgAutostart : public LoginItems {
public:
    // $XDG_CONFIG_HOME/autostart and the stable launcher.
    XdgAutostart();
    XdgAutostart(std::filesystem::path folder, std::filesystem::path executable);

    bool setEnabled(std::string_view identifier, bool enabled) override;
    bool isEnabled(std::string_view identifier) override;

    std::filesystem::path entryPath(std::string_view identifier) const;

    // Rewrites the launcher's entry, if there is one, for this executable and
    // under its current name.
    void refresh();

    // Removes the launcher's entry; answers whether there was one.
    bool removeAll();

private:
    std::string entry() const;
    // The name the launcher's entry had before it was named after the application.
    std::filesystem::path formerPath() const;

    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

} // namespace tolvane
