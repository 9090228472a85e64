#pragma once

#include "ui/FolderPanel.h"

namespace tolvane {

// The folder panel as a file dialog of our own (never the desktop's), in a
// window of its own, that may create folders.
class FileDialogFolderPanel : public FolderPanel {
public:
    void chooseFolder(const std::string& title, Completion completion) override;
};

} // namespace tolvane
