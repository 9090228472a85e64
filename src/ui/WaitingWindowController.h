#pragma once

#include "platform/WindowController.h"

#include <QPointer>

#include <memory>

namespace tolvane {

class LibraryDocument;
class LibraryWindow;
class WaitingViewController;

// The window shown while a library's share has not answered its reading:
// centred on the screen, titled with the library's name. Cancel, or closing
// it, closes the document, so that nothing follows when the share answers.
class WaitingWindowController : public WindowController {
public:
    explicit WaitingWindowController(LibraryWindow* window, WaitingViewController* content);
    ~WaitingWindowController() override;

    // The waiting window of a document, as the window factory makes it.
    static std::shared_ptr<WaitingWindowController> makeWindow(const std::shared_ptr<LibraryDocument>& document);

    LibraryWindow* window() const;
    WaitingViewController* contentViewController() const;

    void showWindow() override;
    void closeWindow() override;

private:
    QPointer<LibraryWindow> window_;
    QPointer<WaitingViewController> content_;
};

} // namespace tolvane
