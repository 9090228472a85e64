#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class WindowController;

// A file opened by the application: read once, shown in the windows it makes,
// closed with its last window. The document controller owns open documents.
class Document : public std::enable_shared_from_this<Document> {
public:
    virtual ~Document();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    void setFileURL(std::filesystem::path url) { fileURL_ = std::move(url); }

    // Reads the document from its file URL and calls `done` on the main
    // thread with whether it could, at once or later (or never, once the
    // document has closed).
    virtual void read(std::function<void(bool)> done) = 0;
    // Creates the document's windows, if it wants any.
    virtual void makeWindowControllers() {}

    void addWindowController(std::shared_ptr<WindowController> controller);
    // Closes that window and lets it go; the document stays open even when it was the last.
    void removeWindowController(const std::shared_ptr<WindowController>& controller);
    const std::vector<std::shared_ptr<WindowController>>& windowControllers() const { return windowControllers_; }
    void showWindows();

    // Closes the windows and leaves the document controller. Closing twice
    // does nothing the second time.
    virtual void close();
    bool isClosed() const { return closed_; }

private:
    friend class WindowController;
    void windowControllerDidClose(WindowController* controller);

    std::filesystem::path fileURL_;
    std::vector<std::shared_ptr<WindowController>> windowControllers_;
    bool closed_ = false;
};

} // namespace tolvane
