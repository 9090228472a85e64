#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class LibraryDocument;
class WindowController;

// Makes the windows of a library document. The interface installs the
// dialog of a library that needs the user, and the window that waits for a
// share that has not answered yet; the command line installs its terminal
// report.
class LibraryWindowFactory {
public:
    using Factory = std::function<std::shared_ptr<WindowController>(const std::shared_ptr<LibraryDocument>&)>;

    static void install(Factory factory);
    // Nothing when no factory is installed.
    static std::shared_ptr<WindowController> make(const std::shared_ptr<LibraryDocument>& document);

    // The waiting window: closing it closes the document.
    static void installWaiting(Factory factory);
    // Nothing when no factory is installed.
    static std::shared_ptr<WindowController> makeWaiting(const std::shared_ptr<LibraryDocument>& document);
};

} // namespace tolvane
