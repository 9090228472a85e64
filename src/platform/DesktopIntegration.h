#pragma once

#include <filesystem>
#include <string>

namespace tolvane {

// Makes the running program a desktop application of the user's: its desktop
// entry (which lets the registry accept it as the handler of libraries), the
// MIME type of library packages and the icons, all under $XDG_DATA_HOME and
// never in a system folder. Called once at every start.
class DesktopIntegration {
public:
    // The running executable under $XDG_DATA_HOME.
    DesktopIntegration();
    DesktopIntegration(std::filesystem::path executable, std::filesystem::path dataHome);

    // Installs what is missing or out of date and refreshes the desktop and
    // MIME caches that depend on it; answers whether anything changed.
    // Failures are logged.
    bool install();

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
    std::string desktopEntry() const;
    static std::string mimePackage();
    void refresh(const char* tool, const std::filesystem::path& folder) const;

    std::filesystem::path executable_;
    std::filesystem::path dataHome_;
};

} // namespace tolvane
