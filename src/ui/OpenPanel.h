#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace tolvane {

// Asks the user for libraries to open. The application uses a file dialog;
// tests install answers of their own.
class OpenPanel {
public:
    virtual ~OpenPanel() = default;

    // The chosen libraries; empty when the user cancelled.
    virtual std::vector<std::filesystem::path> chooseLibraries() = 0;

    static std::shared_ptr<OpenPanel> shared();
    // Null brings back the file dialog.
    static void setShared(std::shared_ptr<OpenPanel> panel);
};

} // namespace tolvane
