#pragma once

#include "base/Disposable.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tolvane {

// Final Cut Pro's own list of recent libraries: where its preference file is,
// the libraries it names, and when the editor rewrites it.
class FCPRecentLibraries {
public:
    static constexpr const char* kRecentLibrariesKey = "FFRecentLibraries";
    // The libraries the editor has open right now, as bookmarks of the same kind.
    static constexpr const char* kActiveLibrariesKey = "FFActiveLibraries";

    // The user's Preferences folder, without a trailing slash.
    static std::string fcpPreferencesFolder();
    static std::string fcpPreferencesPath();

    // Is a library folder (LibraryPackage), no temporary copy and not in a
    // Trash. Touches the library's file system: background pool only.
    static bool belongsInRecentsList(const std::filesystem::path& library);

    // The libraries of the file's list that belong in the recent list, from
    // the list's last entry to its first. Entries that cannot be read are
    // skipped; a file that cannot be read gives none.
    static std::vector<std::filesystem::path> readFCPRecentLibraryURLs(const std::string& path);
    // The same before asking the libraries' file systems: every library the
    // list names, whether it is there or not. Reads only the file.
    static std::vector<std::filesystem::path> readFCPRecentLibraryCandidates(const std::string& path);

    // The libraries the file names as open in the editor now, temporary
    // copies included; none when it cannot be read.
    static std::vector<std::filesystem::path> readFCPActiveLibraryURLs(const std::string& path);
    // readFCPActiveLibraryURLs of the preference file where it is now, as a
    // question to put later and on any thread.
    static std::function<std::vector<std::filesystem::path>()> activeLibrariesReader();

    // Calls onChange with fcpPreferencesPath() after each change of that file,
    // and after the kernel dropped events, on the main queue until disposed.
    // A Preferences folder that is missing, removed or moved is waited for
    // through the nearest folder above it that exists, and watched again once
    // it is back. Start and dispose on the main thread.
    static Disposable watchFCPPreferences(std::function<void(const std::string& path)> onChange);
};

} // namespace tolvane
