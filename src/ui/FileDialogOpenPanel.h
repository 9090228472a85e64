#pragma once

#include "ui/OpenPanel.h"

namespace tolvane {

// The open panel as a file dialog of our own (never the desktop's), so it
// looks and behaves the same everywhere.
class FileDialogOpenPanel : public OpenPanel {
public:
    static constexpr const char* kLibraryImage = "library";

    std::vector<std::filesystem::path> chooseLibraries() override;
};

} // namespace tolvane
