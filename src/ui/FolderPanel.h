#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane {

// Asks the user for a folder, without blocking: the answer comes later to a
// completion. The application uses a file dialog; tests install answers of their own.
class FolderPanel {
public:
    virtual ~FolderPanel() = default;

    // Nothing when the user cancelled. Returns at once.
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;
    virtual void chooseFolder(const std::string& title, Completion completion) = 0;

    static std::shared_ptr<FolderPanel> shared();
    // Null brings back the file dialog.
    static void setShared(std::shared_ptr<FolderPanel> panel);
};

} // namespace tolvane
