/*
 * Implements Workspace for tests by appending each request to a public vector that a test reads
 * directly, and reports success every time without opening anything.
 */
#pragma once

#include "platform/Workspace.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::test {

// A workspace that launches nothing and remembers what it was asked.
class RecordingWorkspace : public Workspace {
public:
    struct Launch {
        std::filesystem::path path;
        std::string bundleIdentifier;
        bool operator==(const Launch&) const = default;
    };

    std::vector<Launch> launches;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::string> webPages;
    // Pairs of folder and icon name, in call order.
    std::vector<std::pair<std::filesystem::path, std::string>> folderIcons;

    bool openPathWithApplication(const std::filesystem::path& path, std::string_view bundleIdentifier) override
    {
        // The string_view is copied into a std::string, so the record does not depend on the
        // caller's buffer outliving the call.
        launches.push_back({path, std::string(bundleIdentifier)});
        return true;
    }
    bool revealInFileManager(const std::filesystem::path& path) override
    {
        revealed.push_back(path);
        return true;
    }
    bool openWebPage(const std::string& address) override
    {
        webPages.push_back(address);
        return true;
    }
    bool setFolderIcon(const std::filesystem::path& folder, const std::string& iconName) override
    {
        folderIcons.emplace_back(folder, iconName);
        return true;
    }
};

} // namespace tolvane::test
