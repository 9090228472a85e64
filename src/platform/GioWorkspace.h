#pragma once

#include "platform/Workspace.h"

namespace tolvane {

// The workspace of a freedesktop session: applications are the desktop
// entries named "<bundle identifier>.desktop", launched through GIO.
class GioWorkspace : public Workspace {
public:
    bool openPathWithApplication(const std::filesystem::path& path, std::string_view bundleIdentifier) override;
    bool revealInFileManager(const std::filesystem::path& path) override;
    bool openWebPage(const std::string& address) override;
    bool setFolderIcon(const std::filesystem::path& folder, const std::string& iconName) override;
};

} // namespace tolvane
