/*
 * Builds a library document's dialog and shows it. makeDialog loads the content controller with
 * the document and its holder, wraps it in a LibraryWindow, and hands both to a controller that
 * holds them through QPointers, so either may be deleted first. The window's close and Escape
 * reach the controller and content through weak references, so they do nothing once those are
 * gone. showWindow sizes and places the window only on its first show, using the cascadePoint
 * shared by every dialog, and raises and activates it on every call.
 */
#include "ui/LibraryWindowController.h"

#include "library/LibraryDocument.h"
#include "ui/LibraryViewController.h"
#include "ui/LibraryWindow.h"
#include "ui/WindowCascade.h"

#include <QGuiApplication>
#include <QScreen>

namespace tolvane {

// Empty until the first showWindow places a window; each placement then stores where the next
// dialog goes.
std::optional<QPoint> LibraryWindowController::cascadePoint;

LibraryWindowController::LibraryWindowController(LibraryWindow* window) : window_(window) {}

LibraryWindowController::~LibraryWindowController()
{
    // The QPointer is null once the window has been deleted, for example after a dismiss has run,
    // so it is not deleted twice.
    if (window_)
        window_->deleteLater();
}

LibraryViewController* LibraryWindowController::contentOf(const std::shared_ptr<Document>& document)
{
    if (!document)
        return nullptr;
    // Answers the first LibraryWindowController among the document's controllers and skips
    // controllers of any other kind.
    for (const auto& controller : document->windowControllers()) {
        if (auto* dialog = dynamic_cast<LibraryWindowController*>(controller.get()))
            return dialog->contentViewController();
    }
    return nullptr;
}

LibraryWindow* LibraryWindowController::window() const
{
    return window_;
}

LibraryViewController* LibraryWindowController::contentViewController() const
{
    return contentViewController_;
}

std::shared_ptr<LibraryWindowController> LibraryWindowController::makeDialog(
    const std::shared_ptr<LibraryDocument>& document)
{
    auto* content = new LibraryViewController;
    content->setDocument(document);
    // With no holder, the content keeps its default holder.
    if (const auto& holder = document->holder())
        content->setHolder(*holder);
    // The content is built before the window takes it, so the window's fixed-size layout starts
    // from the finished content.
    content->loadViewIfNeeded();
    auto* window = new LibraryWindow(content);
    window->setWindowTitle(QString::fromStdString(document->leafName));
    auto controller = std::make_shared<LibraryWindowController>(window);
    controller->contentViewController_ = content;
    // Weak, so that the window's callback does not keep the controller alive.
    std::weak_ptr<LibraryWindowController> weak = controller;
    window->setOnClose([weak] {
        if (auto self = weak.lock())
            self->windowDidClose();
    });
    QPointer<LibraryViewController> weakContent(content);
    window->setOnEscape([weakContent] {
        if (weakContent)
            weakContent->cancelAction();
    });
    return controller;
}

void LibraryWindowController::showWindow()
{
    if (!window_)
        return;
    // Only a hidden window is sized and placed; a visible one keeps its place and is just brought
    // to the front.
    if (!window_->isVisible()) {
        window_->sizeToContent();
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen, placement falls back to a fixed 1280 by 800 area.
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        const auto placement = WindowCascade::place(window_->frameGeometry(), cascadePoint, available);
        window_->move(placement.topLeft);
        // The next dialog shown cascades from this one.
        cascadePoint = placement.next;
        window_->show();
    }
    window_->raise();
    window_->activateWindow();
}

void LibraryWindowController::closeWindow()
{
    // dismiss clears the close callback first, so closing from code never calls windowDidClose.
    if (window_)
        window_->dismiss();
}

} // namespace tolvane
