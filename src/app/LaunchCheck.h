#pragma once

#include "platform/Workspace.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

// The workspace of a terminal command, which must not claim to have handed a
// library to Final Cut Pro when no such application could be started: it
// passes every request on and remembers the launches that failed.
class LaunchCheck : public Workspace {
public:
    // Wraps the shared workspace and installs itself in its place.
    static std::shared_ptr<LaunchCheck> install();

    explicit LaunchCheck(std::shared_ptr<Workspace> inner) : inner_(std::move(inner)) {}

    bool launchFailed(const std::filesystem::path& path) const;

    bool openPathWithApplication(const std::filesystem::path& path, std::string_view bundleIdentifier) override;
    bool revealInFileManager(const std::filesystem::path& path) override { return inner_->revealInFileManager(path); }
    bool openWebPage(const std::string& address) override { return inner_->openWebPage(address); }
    bool setFolderIcon(const std::filesystem::path& folder, const std::string& iconName) override
    {
        return inner_->setFolderIcon(folder, iconName);
    }

private:
    std::shared_ptr<Workspace> inner_;
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> failed_;
};

} // namespace tolvane
