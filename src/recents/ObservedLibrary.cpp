#include "recents/ObservedLibrary.h"

#include "base/Timer.h"
#include "files/FileUtilities.h"
#include "probe/LibraryBundle.h"
#include "recents/LibraryDocumentController.h"

#include <sys/stat.h>

namespace tolvane {

ObservedLibrary::ObservedLibrary(std::filesystem::path url) : url_(std::move(url)) {}

ObservedLibrary::~ObservedLibrary()
{
    observer_.dispose();
}

std::shared_ptr<ObservedLibrary> ObservedLibrary::create(std::filesystem::path url)
{
    std::shared_ptr<ObservedLibrary> entry(new ObservedLibrary(std::move(url)));
    std::weak_ptr<ObservedLibrary> weakEntry = entry;
    // The timer's ticks arrive on the main queue; the list alone keeps the entry alive.
    entry->observer_ = Timer::every(kCheckInterval).observeValues([weakEntry](const double&) {
        if (auto self = weakEntry.lock())
            self->checkStatus();
    });
    entry->checkStatus();
    return entry;
}

void ObservedLibrary::checkStatus()
{
    openStatus_ = LibraryBundle::libraryOpenState(url_);
    struct stat status {};
    if (::stat(url_.c_str(), &status) == 0) {
        // The mount table is read only when the library turns up on another file system.
        if (!lastMount_ || status.st_dev != lastDevice_) {
            lastDevice_ = status.st_dev;
            lastMount_ = FileUtilities::mountHolding(url_);
        }
        return;
    }
    if (FileUtilities::isVolumeMounted(url_, lastMount_).mounted) {
        if (auto* controller = LibraryDocumentController::sharedController())
            controller->removeObservedLibraryWithUrl(url_);
    }
}

} // namespace tolvane
