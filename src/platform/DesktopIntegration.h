// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// Makes the running program a desktop application of the user's. An installed
// Tolvane has its desktop entry (which lets the registry accept it as the
// handler of libraries), the MIME type of library packages and the icons in
// its prefix, and writes no copies. One started from a build tree writes them
// under $XDG_DATA_HOME, never in a system folder, running the stable launcher.
// Called once at every start.
class DesktopIntegration {
public:
    // The running executable under $XDG_DATA_HOME and $XDG_CONFIG_HOME.
    DesktopIntegration();
    DesktopIntegration(std::filesystem::path executable, std::filesystem::path dataHome);
    DesktopIntegration(std::filesystem::path executable, std::filesystem::path dataHome,
                       std::filesystem::path configHome);

    // From a build tree, installs what is missing or out of date; installed,
    // removes what a build tree wrote. Refreshes the desktop and MIME caches
    // that depend on it and the login item's entry; answers whether anything
    // changed. Failures are logged.
    bool install();

    // Removes everything install() and offerFileManagerActions() wrote, and
    // the login item; answers whether anything was there.
    bool uninstall();

    // Adds the file managers' menu entries for libraries (FileManagerActions),
    // or takes them away; answers whether anything changed.
    bool offerFileManagerActions(bool offered) const;

    std::filesystem::path desktopEntryPath() const;
    std::filesystem::path mimePackagePath() const;

private:
    struct Changes {
        bool any = false;
        bool failed = false;
    };

    void place(const std::filesystem::path& path, const std::string& contents, Changes& changes) const;
    void drop(const std::filesystem::path& path, Changes& changes) const;
    // Removes the entry, type and icons that a build tree wrote; answers whether any was there.
    bool removeCopies() const;
    std::filesystem::path iconPath(const char* context, std::string_view name) const;
    std::string desktopEntry() const;
    static std::string mimePackage();
    void refresh(const char* tool, const std::filesystem::path& folder) const;

    std::filesystem::path executable_;
    std::filesystem::path dataHome_;
    std::filesystem::path configHome_;
};

} // namespace tolvane
