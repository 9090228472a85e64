#pragma once

#include "platform/DocumentController.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace tolvane {

// What a library document needs of the application's document controller.
// The controller that keeps the recent list fills in the status re-check.
class LibraryDocumentControllerBase : public DocumentController {
public:
    using DocumentController::DocumentController;

    // The shared document controller when it is one of these.
    static LibraryDocumentControllerBase* sharedLibraryController();

    // Opens the library as the Alt key does: its dialog comes up whatever its
    // state, and `completion` gets the document as for any other opening.
    void openDocumentWithOptions(const std::filesystem::path& url, OpenCompletion completion = {});

    // Asks the recent list to look at the library again shortly.
    virtual void checkStatusSoonWithUrl(const std::filesystem::path&) {}

    // Reads the libraries that Final Cut Pro on this machine lists as open,
    // which tell its holder apart; safe to call on any thread, also once the
    // controller is gone. None here: only the recent list knows the editor.
    using OpenInEditorReader = std::function<std::vector<std::filesystem::path>()>;
    virtual OpenInEditorReader openInEditorHereReader() const { return {}; }

protected:
    std::shared_ptr<Document> makeDocument() override;

private:
    // Set only while openDocumentWithOptions makes its document.
    bool makingWithOptions_ = false;
};

} // namespace tolvane
