#pragma once

#include "ui/OpenPanel.h"

namespace tolvane {

// The open panel as a file dialog of our own (never the desktop's), so it
// looks and behaves the same everywhere.
class FileDialogOpenPanel : public OpenPanel {
public:
    static constexpr const char* kLibraryImage = "library";
    // Where the panel last chose a library, kept across runs.
    static constexpr const char* kLastFolderKey = "openPanelFolder";

    std::vector<std::filesystem::path> chooseLibraries() override;

    // The folder the panel starts in: the last one used, else the videos folder.
    static std::filesystem::path startFolder();
};

} // namespace tolvane
