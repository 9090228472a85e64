#pragma once

#include <memory>

namespace tolvane {

class Document;

// A window that belongs to a document. The interface implements the window;
// the document only shows and closes it, and learns when the user closed it.
class WindowController {
public:
    virtual ~WindowController() = default;

    virtual void showWindow() = 0;
    // Closes the window without asking; called when its document closes.
    virtual void closeWindow() = 0;

    std::shared_ptr<Document> document() const { return document_.lock(); }

protected:
    // Implementations call this when the window was closed by the user, so
    // that a document closes with its last window.
    void windowDidClose();

private:
    friend class Document;
    std::weak_ptr<Document> document_;
};

} // namespace tolvane
