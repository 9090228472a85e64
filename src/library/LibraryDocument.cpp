#include "library/LibraryDocument.h"

#include "base/MainQueue.h"
#include "files/FileUtilities.h"
#include "library/LibraryDocumentControllerBase.h"
#include "library/LibraryWindowFactory.h"
#include "probe/FinalCut.h"
#include "probe/LibraryBundle.h"
#include "platform/ModifierKeys.h"
#include "platform/Workspace.h"

namespace tolvane {

LibraryDocument::LibraryDocument() = default;

bool LibraryDocument::readFromFileWrapper()
{
    const auto& url = fileURL();
    leafName = url.filename().replace_extension().string();
    forceDialog = ModifierKeys::isOptionKeyDown();
    openStatus_ = LibraryBundle::libraryOpenState(url);
    if (openStatus_ != LibraryOpenState::Closed) {
        auto owner = LibraryBundle::readLockInfo(url);
        openBy = std::move(owner.openBy);
        openOn = std::move(owner.openOn);
    }
    if (opensDirectly()) {
        openLibraryInFCPX();
        return true;
    }
    numEvents = LibraryBundle::numEvents(url);
    startSizeComputation();
    return true;
}

void LibraryDocument::startSizeComputation()
{
    std::weak_ptr<LibraryDocument> weakSelf = std::static_pointer_cast<LibraryDocument>(shared_from_this());
    disposeBag_ += FileUtilities::directorySizeSignal(fileURL().string()).observe({
        .next = [weakSelf](const std::uint64_t& total) {
            if (auto self = weakSelf.lock())
                self->size_ = total;
        },
    });
}

void LibraryDocument::makeWindowControllers()
{
    if (opensDirectly())
        return;
    if (auto window = LibraryWindowFactory::make(std::static_pointer_cast<LibraryDocument>(shared_from_this())))
        addWindowController(std::move(window));
}

void LibraryDocument::openLibraryInFCPX()
{
    auto* controller = LibraryDocumentControllerBase::sharedLibraryController();
    if (controller && !controller->checkAvailabilityWithUrl(fileURL()))
        return;
    openLibraryInFCPXWithPath(fileURL());
    if (controller)
        controller->checkStatusSoonWithUrl(fileURL());
    closeOnNextRunLoop();
}

void LibraryDocument::closeOnNextRunLoop()
{
    std::weak_ptr<Document> weakSelf = weak_from_this();
    MainQueue::shared().post([weakSelf] {
        if (auto self = weakSelf.lock())
            self->close();
    });
}

void LibraryDocument::openLibraryInFCPXWithPath(const std::filesystem::path& path)
{
    // Whether the editor took the library shows later, through its lock.
    Workspace::shared()->openPathWithApplication(path, FinalCut::fcpBundleIdentifier);
}

Signal<double, LibraryCopyJob::FileCopyErrors> LibraryDocument::makeCopy(bool deleteAfterUse)
{
    return LibraryCopyJob::makeCopy(std::static_pointer_cast<LibraryDocument>(shared_from_this()), deleteAfterUse);
}

} // namespace tolvane
