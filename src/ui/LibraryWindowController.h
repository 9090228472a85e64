#pragma once

#include "platform/WindowController.h"

#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>

namespace tolvane {

class Document;
class LibraryDocument;
class LibraryViewController;
class LibraryWindow;

// Shows a library's dialog: the first of a run centred on the screen, each
// later one cascading from the one before.
class LibraryWindowController : public WindowController {
public:
    explicit LibraryWindowController(LibraryWindow* window);
    ~LibraryWindowController() override;

    // The dialog of a document, as the window factory makes it.
    static std::shared_ptr<LibraryWindowController> makeDialog(const std::shared_ptr<LibraryDocument>& document);

    // Shared by every dialog of the process; none until the first is shown.
    static std::optional<QPoint> cascadePoint;

    // The content of a document's dialog, if it shows one.
    static LibraryViewController* contentOf(const std::shared_ptr<Document>& document);

    LibraryWindow* window() const;
    LibraryViewController* contentViewController() const;

    void showWindow() override;
    void closeWindow() override;

private:
    QPointer<LibraryWindow> window_;
    QPointer<LibraryViewController> contentViewController_;
};

} // namespace tolvane
