/*
 * Hands out one shared panel, making a file-dialog panel on first request unless one was
 * installed.
 */
#include "ui/OpenPanel.h"

#include "base/SharedInstance.h"
#include "ui/FileDialogOpenPanel.h"

namespace tolvane {

namespace {

SharedInstance<OpenPanel> sharedPanel;

} // namespace

std::shared_ptr<OpenPanel> OpenPanel::shared()
{
    return sharedPanel.get([] { return std::make_shared<FileDialogOpenPanel>(); });
}

void OpenPanel::setShared(std::shared_ptr<OpenPanel> panel)
{
    sharedPanel.set(std::move(panel));
}

} // namespace tolvane
