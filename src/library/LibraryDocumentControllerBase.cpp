#include "library/LibraryDocumentControllerBase.h"

#include "files/FileUtilities.h"
#include "library/LibraryDocument.h"

namespace tolvane {

LibraryDocumentControllerBase* LibraryDocumentControllerBase::sharedLibraryController()
{
    return dynamic_cast<LibraryDocumentControllerBase*>(DocumentController::shared());
}

bool LibraryDocumentControllerBase::checkAvailabilityWithUrl(const std::filesystem::path& url)
{
    return FileUtilities::checkAvailabilityWithUrl(url);
}

std::shared_ptr<Document> LibraryDocumentControllerBase::makeDocument()
{
    return std::make_shared<LibraryDocument>();
}

} // namespace tolvane
