#include "library/LibraryDocumentControllerBase.h"

#include "library/LibraryDocument.h"

namespace tolvane {

LibraryDocumentControllerBase* LibraryDocumentControllerBase::sharedLibraryController()
{
    return dynamic_cast<LibraryDocumentControllerBase*>(DocumentController::shared());
}

std::shared_ptr<Document> LibraryDocumentControllerBase::makeDocument()
{
    return std::make_shared<LibraryDocument>();
}

} // namespace tolvane
