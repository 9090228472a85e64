/*
 * Owns the waiting window of one library document. makeWindow builds the content and window and
 * returns the controller. The window's close callback reaches the controller only through a weak
 * pointer, and Cancel only closes the window. showWindow centres the window on the primary screen
 * the first time it appears and raises it every time. The destructor schedules the window's
 * deletion.
 */
#include "ui/WaitingWindowController.h"

#include "library/LibraryDocument.h"
#include "ui/LibraryWindow.h"
#include "ui/WaitingViewController.h"

#include <QGuiApplication>
#include <QScreen>

namespace tolvane {

WaitingWindowController::WaitingWindowController(LibraryWindow* window, WaitingViewController* content)
    : window_(window), content_(content)
{
}

WaitingWindowController::~WaitingWindowController()
{
    // deleteLater defers the deletion to the event loop; the QPointer is null if the window is
    // already gone.
    if (window_)
        window_->deleteLater();
}

LibraryWindow* WaitingWindowController::window() const
{
    return window_;
}

WaitingViewController* WaitingWindowController::contentViewController() const
{
    return content_;
}

std::shared_ptr<WaitingWindowController> WaitingWindowController::makeWindow(
    const std::shared_ptr<LibraryDocument>& document)
{
    auto* content = new WaitingViewController(document->leafName);
    auto* window = new LibraryWindow(content);
    window->setWindowTitle(QString::fromStdString(document->leafName));
    auto controller = std::make_shared<WaitingWindowController>(window, content);
    // A weak capture keeps the window's callback from holding the controller alive while the
    // controller's destructor is what deletes the window.
    std::weak_ptr<WaitingWindowController> weak = controller;
    window->setOnClose([weak] {
        if (auto self = weak.lock())
            self->windowDidClose();
    });
    // Cancel only closes the window; whatever follows a close is left to the callback set above.
    content->setOnCancel([window = QPointer<LibraryWindow>(window)] {
        if (window)
            window->close();
    });
    return controller;
}

void WaitingWindowController::showWindow()
{
    if (!window_)
        return;
    // Sized and centred only when hidden, so showing it again never moves a window the user
    // placed.
    if (!window_->isVisible()) {
        // Sizing comes first so that the centring uses the final frame.
        window_->sizeToContent();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        window_->show();
    }
    // Raised and activated even when already visible, to bring it to the front.
    window_->raise();
    window_->activateWindow();
}

void WaitingWindowController::closeWindow()
{
    if (window_)
        window_->dismiss();
}

} // namespace tolvane
