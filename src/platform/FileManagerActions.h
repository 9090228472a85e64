// SPDX-License-Identifier: GPL-3.0-or-later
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

    // Which file managers are installed; install() writes entries only for those.
    struct Presence {
        bool dolphin = true;
        bool nemo = true;
        bool nautilus = true;
        bool caja = true;

        // The file managers found on $PATH.
        static Presence detect();
    };

    // For every file manager.
    FileManagerActions(std::filesystem::path executable, const std::filesystem::path& dataHome,
                       const std::filesystem::path& configHome);
    FileManagerActions(std::filesystem::path executable, const std::filesystem::path& dataHome,
                       const std::filesystem::path& configHome, Presence present);

    // Writes the entries of the present file managers that are missing or out
    // of date, removes those of absent ones and drops stale ones from Tolvane's
    // script folders; answers whether anything changed.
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
        bool present;
    };

    std::vector<Entry> entryFiles() const;
    std::string serviceMenu() const;
    std::string nemoAction(bool copy) const;
    std::string script(bool copy, const char* selectionVariable) const;

    std::filesystem::path executable_;
    Folders folders_;
    Presence present_;
};

} // namespace tolvane
