/*
 * Reads a library document in two halves around a background query: beginReading captures what
 * belongs to the main thread into a closure, readPackage runs that closure on the library's
 * file-system lane, and applyReading takes the result back on the main thread. A library that
 * opens directly goes to Final Cut Pro and the document closes on a later turn of the main queue;
 * any other starts its size walk and waits for makeWindowControllers. A delayed post shows a
 * waiting window while the read is pending, and endWaiting cancels it. Every callback holds the
 * document weakly, so answers that come after it is freed are dropped.
 */
#include "library/LibraryDocument.h"

#include "base/BackgroundQuery.h"
#include "base/MainQueue.h"
#include "library/LibraryDocumentControllerBase.h"
#include "library/LibraryWindowFactory.h"
#include "probe/FinalCut.h"
#include "probe/LibraryBundle.h"
#include "platform/FileSystemLane.h"
#include "platform/ModifierKeys.h"
#include "platform/WindowController.h"
#include "platform/Workspace.h"

namespace tolvane {

LibraryDocument::LibraryDocument() = default;

LibraryDocument::Reading LibraryDocument::readPackage(
    const std::filesystem::path& library, bool forceDialog,
    const std::function<std::vector<std::filesystem::path>()>& openInEditorHere)
{
    Reading reading;
    reading.openStatus = LibraryBundle::libraryOpenState(library);
    // The holder is only looked up for a library that is not Closed, so a free library costs no
    // editor query.
    if (reading.openStatus != LibraryOpenState::Closed) {
        reading.holder = LibraryHolder::of(library,
                                           openInEditorHere ? openInEditorHere() : std::vector<std::filesystem::path>{});
    }
    // Exactly one of these is filled: the availability is only needed to hand over a library that
    // opens directly, the event count only for the dialog.
    if (reading.openStatus == LibraryOpenState::Closed && !forceDialog)
        reading.availability = FileUtilities::availabilityOfUrl(library);
    else
        reading.numEvents = LibraryBundle::numEvents(library);
    return reading;
}

std::function<LibraryDocument::Reading()> LibraryDocument::beginReading()
{
    const auto& url = fileURL();
    // For example /Volumes/Share/Trip.fcpbundle gives the leaf name Trip.
    leafName = url.filename().replace_extension().string();
    // The key as it is when the user opens the library, not when the share answers.
    forceDialog = withOptions || ModifierKeys::isOptionKeyDown();
    LibraryDocumentControllerBase::OpenInEditorReader openInEditorHere;
    if (auto* controller = LibraryDocumentControllerBase::sharedLibraryController())
        openInEditorHere = controller->openInEditorHereReader();
    // The closure captures copies of the path, the flag and the reader, so it runs on another
    // thread without touching the document.
    return [url, forceDialog = forceDialog, openInEditorHere] {
        return readPackage(url, forceDialog, openInEditorHere);
    };
}

void LibraryDocument::applyReading(Reading reading)
{
    openStatus_ = reading.openStatus;
    holder_ = std::move(reading.holder);
    if (holder_) {
        openBy = holder_->owner.openBy;
        openOn = holder_->owner.openOn;
    }
    if (opensDirectly()) {
        // Nothing to show for a library that is not there; the warning said why.
        if (!handOver(reading.availability))
            closeOnNextRunLoop();
        return;
    }
    numEvents = reading.numEvents;
    startSizeComputation();
}

void LibraryDocument::read(std::function<void(bool)> done)
{
    auto work = beginReading();
    reading_ = true;
    std::weak_ptr<LibraryDocument> weakSelf = std::static_pointer_cast<LibraryDocument>(shared_from_this());
    waitingDelay_ = MainQueue::shared().postAfter(kWaitingWindowDelay, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->showWaitingWindow();
    });
    BackgroundQuery::ask(FileSystemLane::of(fileURL()), std::move(work), [weakSelf, done = std::move(done)](Reading reading) {
        auto self = weakSelf.lock();
        // A document closed while the share was slow ignores the answer, and `done` is then never
        // called.
        if (!self || self->isClosed())
            return;
        // The waiting window goes before applyReading may close the document or make its windows.
        self->endWaiting();
        self->applyReading(std::move(reading));
        done(true);
    });
}

void LibraryDocument::showWaitingWindow()
{
    // Nothing to show once the read has answered, the document is closed or the window is already
    // up.
    if (!reading_ || isClosed() || waitingWindow_)
        return;
    waitingWindow_ = LibraryWindowFactory::makeWaiting(std::static_pointer_cast<LibraryDocument>(shared_from_this()));
    // The factory answers null while no waiting window maker is installed.
    if (!waitingWindow_)
        return;
    addWindowController(waitingWindow_);
    waitingWindow_->showWindow();
}

void LibraryDocument::endWaiting()
{
    // Clearing the flag first makes a delayed post that still runs do nothing.
    reading_ = false;
    waitingDelay_.dispose();
    if (auto window = std::move(waitingWindow_))
        removeWindowController(window);
}

void LibraryDocument::startSizeComputation()
{
    std::weak_ptr<LibraryDocument> weakSelf = std::static_pointer_cast<LibraryDocument>(shared_from_this());
    // The subscription lives in disposeBag_, so it ends with the document.
    disposeBag_ += FileUtilities::directorySizeSignal(fileURL().string()).observe({
        .next = [weakSelf](const std::uint64_t& total) {
            if (auto self = weakSelf.lock())
                self->size_ = total;
        },
    });
}

void LibraryDocument::makeWindowControllers()
{
    // A document that opens directly gets no window: it is already closing.
    if (opensDirectly())
        return;
    if (auto window = LibraryWindowFactory::make(std::static_pointer_cast<LibraryDocument>(shared_from_this())))
        addWindowController(std::move(window));
}

void LibraryDocument::openLibraryInFCPX()
{
    std::weak_ptr<LibraryDocument> weakSelf = std::static_pointer_cast<LibraryDocument>(shared_from_this());
    handOverSlot_.setLane(FileSystemLane::of(fileURL()));
    // Availability is asked again at hand-over, since the library may have gone since it was read.
    handOverSlot_.ask([url = fileURL()] { return FileUtilities::availabilityOfUrl(url); },
                      [weakSelf](const FileUtilities::Availability& availability) {
                          auto self = weakSelf.lock();
                          if (self && !self->isClosed())
                              self->handOver(availability);
                      });
}

bool LibraryDocument::handOver(const FileUtilities::Availability& availability)
{
    if (!availability.available) {
        FileUtilities::warnUnavailable(availability);
        return false;
    }
    handedOver_ = true;
    openLibraryInFCPXWithPath(fileURL());
    if (auto* controller = LibraryDocumentControllerBase::sharedLibraryController())
        controller->checkStatusSoonWithUrl(fileURL());
    closeOnNextRunLoop();
    return true;
}

void LibraryDocument::closeOnNextRunLoop()
{
    // Held weakly so a queued close neither keeps the document alive nor touches a freed one.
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
    // LibraryCopyJob keeps only a weak reference to this document.
    return LibraryCopyJob::makeCopy(std::static_pointer_cast<LibraryDocument>(shared_from_this()), deleteAfterUse);
}

} // namespace tolvane
