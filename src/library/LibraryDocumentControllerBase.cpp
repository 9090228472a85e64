/*
 * Lets openDocumentWithOptions mark the document it makes: the flag is set around the opening
 * call, and makeDocument copies it into the new document's withOptions, which forces the library
 * dialog.
 */
#include "library/LibraryDocumentControllerBase.h"

#include "library/LibraryDocument.h"

namespace tolvane {

LibraryDocumentControllerBase* LibraryDocumentControllerBase::sharedLibraryController()
{
    // Null when the shared controller is some other kind.
    return dynamic_cast<LibraryDocumentControllerBase*>(DocumentController::shared());
}

void LibraryDocumentControllerBase::openDocumentWithOptions(const std::filesystem::path& url, OpenCompletion completion)
{
    makingWithOptions_ = true;
    openDocumentWithContentsOfURL(url, true, std::move(completion));
    makingWithOptions_ = false;
}

std::shared_ptr<Document> LibraryDocumentControllerBase::makeDocument()
{
    auto document = std::make_shared<LibraryDocument>();
    document->withOptions = makingWithOptions_;
    return document;
}

} // namespace tolvane
