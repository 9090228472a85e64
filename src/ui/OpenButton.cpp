/*
 * Builds the open button on first use and, on each click, asks the open panel for libraries and
 * opens each through the shared document controller.
 */
#include "ui/OpenButton.h"

#include "platform/DocumentController.h"
#include "ui/ImageButton.h"
#include "ui/OpenPanel.h"

namespace tolvane {

OpenButton::~OpenButton()
{
    // The connection's context is the button, which may outlive this object once a window owns it.
    QObject::disconnect(clicks_);
    // A button never placed in a window has no other owner.
    if (toolbarButton_ && !toolbarButton_->parent())
        delete toolbarButton_;
}

ImageButton* OpenButton::toolbarButton()
{
    if (!toolbarButton_) {
        toolbarButton_ = new ImageButton("bt-open-off", "bt-open-on");
        clicks_ = QObject::connect(toolbarButton_, &ImageButton::clicked, toolbarButton_, [this] { openLibrary(); });
    }
    return toolbarButton_;
}

void OpenButton::openLibrary()
{
    auto* controller = DocumentController::shared();
    if (!controller)
        return;
    for (const auto& library : OpenPanel::shared()->chooseLibraries())
        controller->openDocumentWithContentsOfURL(library, true);
}

} // namespace tolvane
