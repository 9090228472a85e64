#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// "Open with Tolvane" and "Make a temporary copy" in the context menus of
// library folders in Dolphin, Nautilus, Nemo and Caja. File managers enter a
// folder on a double click whatever its name, so these entries are how a
// library reaches Tolvane from them. Each entry runs the given executable
// with the selected paths as arguments, never through a shell's reading of
// the names.
class FileManagerActions {
public:
    // Where each file manager looks for its entries.
    struct Folders {
        std::filesystem::path dolphin;   // KIO service menus
        std::filesystem::path nemo;      // Nemo actions
        std::filesystem::path nautilus;  // Tolvane's folder among the Nautilus scripts
        std::filesystem::path caja;      // Tolvane's folder among the Caja scripts
    };

    FileManagerActions(std::filesystem::path executable, const std::filesystem::path& dataHome,
                       const std::filesystem::path& configHome);

    // Writes the entries that are missing or out of date and drops stale ones
    // from Tolvane's script folders; answers whether anything changed.
    // Failures are logged.
    bool install() const;

    // Removes every entry; answers whether any was there.
    bool remove() const;

    // The files install() writes.
    std::vector<std::filesystem::path> entries() const;

    const Folders& folders() const { return folders_; }

private:
    struct Entry {
        std::filesystem::path path;
        std::string contents;
        unsigned mode;
    };

    std::vector<Entry> entryFiles() const;
    std::string serviceMenu() const;
    std::string nemoAction(bool copy) const;
    std::string script(bool copy, const char* selectionVariable) const;

    std::filesystem::path executable_;
    Folders folders_;
};

} // namespace tolvane
