/*
 * Holds the one shared folder panel. Unless one was set before, a file-dialog panel is made on the
 * first request.
 */
#include "ui/FolderPanel.h"

#include "base/SharedInstance.h"
#include "ui/FileDialogFolderPanel.h"

namespace tolvane {

namespace {

SharedInstance<FolderPanel> sharedPanel;

} // namespace

std::shared_ptr<FolderPanel> FolderPanel::shared()
{
    return sharedPanel.get([] { return std::make_shared<FileDialogFolderPanel>(); });
}

void FolderPanel::setShared(std::shared_ptr<FolderPanel> panel)
{
    sharedPanel.set(std::move(panel));
}

} // namespace tolvane
