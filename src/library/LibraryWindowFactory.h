#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class LibraryDocument;
class WindowController;

// Makes the window of a library that needs the user. The interface installs
// the dialog; the command line installs its terminal report.
class LibraryWindowFactory {
public:
    using Factory = std::function<std::shared_ptr<WindowController>(const std::shared_ptr<LibraryDocument>&)>;

    static void install(Factory factory);
    // Nothing when no factory is installed.
    static std::shared_ptr<WindowController> make(const std::shared_ptr<LibraryDocument>& document);
};

} // namespace tolvane
