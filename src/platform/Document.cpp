/*
 * Ties a document's life to its windows. The document holds each WindowController strongly and
 * each controller points back weakly. A window that closes reports to its document, which closes
 * itself once its last window has gone and then leaves the shared DocumentController.
 */
#include "platform/Document.h"

#include "platform/DocumentController.h"
#include "platform/WindowController.h"

#include <algorithm>

namespace tolvane {

Document::~Document() = default;

void WindowController::windowDidClose()
{
    if (auto owner = document_.lock())
        owner->windowControllerDidClose(this);
}

void Document::addWindowController(std::shared_ptr<WindowController> controller)
{
    // Weak, so that a controller never keeps its document alive.
    controller->document_ = weak_from_this();
    windowControllers_.push_back(std::move(controller));
}

void Document::removeWindowController(const std::shared_ptr<WindowController>& controller)
{
    // std::erase answers how many were removed, so only a held controller is closed. Having left
    // the list first, it is not found again if closing it reports back, so the document stays
    // open.
    if (std::erase(windowControllers_, controller) > 0)
        controller->closeWindow();
}

void Document::showWindows()
{
    for (const auto& controller : windowControllers_)
        controller->showWindow();
}

void Document::close()
{
    if (closed_)
        return;
    closed_ = true;
    // The controller may hold the last reference; keep this alive to the end.
    auto self = shared_from_this();
    // Moved out and cleared before closing, so that windows reporting their close find an empty
    // list and do not call close() again.
    auto controllers = std::move(windowControllers_);
    windowControllers_.clear();
    for (const auto& controller : controllers)
        controller->closeWindow();
    if (auto* owner = DocumentController::shared())
        owner->removeDocument(this);
}

void Document::windowControllerDidClose(WindowController* controller)
{
    auto found = std::find_if(windowControllers_.begin(), windowControllers_.end(),
                              [controller](const auto& candidate) { return candidate.get() == controller; });
    if (found == windowControllers_.end())
        return;
    // A copy keeps the controller alive until this returns, after erase drops the list's
    // reference.
    auto keep = *found;  // the window is still unwinding its close
    windowControllers_.erase(found);
    if (windowControllers_.empty())
        close();
}

} // namespace tolvane
