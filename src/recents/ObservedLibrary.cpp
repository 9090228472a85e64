#include "recents/ObservedLibrary.h"

#include "base/Timer.h"
#include "files/FileUtilities.h"
#include "platform/FileSystemLane.h"
#include "probe/LibraryBundle.h"
#include "recents/FCPRecentLibraries.h"
#include "recents/LibraryDocumentController.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

struct ObservedLibrary::Finding {
    LibraryOpenState openState = LibraryOpenState::Closed;
    std::optional<LibraryHolder> holder;
    bool holderRead = false;
    bool found = false;
    // Set when the library turned up on another file system than last time.
    bool moved = false;
    dev_t device = 0;
    std::optional<std::filesystem::path> mount;
    std::optional<bool> hasMarker;
    // Not found where its volume is mounted: deleted, moved or renamed.
    bool gone = false;
};

ObservedLibrary::ObservedLibrary(std::filesystem::path url) : url_(std::move(url)), slot_(FileSystemLane::of(url_)) {}

ObservedLibrary::~ObservedLibrary()
{
    observer_.dispose();
}

std::shared_ptr<ObservedLibrary> ObservedLibrary::create(std::filesystem::path url)
{
    std::shared_ptr<ObservedLibrary> entry(new ObservedLibrary(std::move(url)));
    std::weak_ptr<ObservedLibrary> weakEntry = entry;
    // The ticks arrive on the main queue, one timer for every entry; the list alone keeps the entry alive.
    entry->observer_ = Timer::shared(kCheckInterval).observeValues([weakEntry](const double&) {
        if (auto self = weakEntry.lock())
            self->checkStatus();
    });
    entry->checkStatus();
    return entry;
}

void ObservedLibrary::checkStatus()
{
    std::weak_ptr<ObservedLibrary> weakSelf = weak_from_this();
    slot_.ask([url = url_, lastMount = lastMount_, lastDevice = lastDevice_,
               markerKnown = markerKnown_, holderKnownFor = holderKnownFor()] {
                  return probe(url, lastMount, lastDevice, markerKnown, holderKnownFor);
              },
              [weakSelf](const Finding& finding) {
                  if (auto self = weakSelf.lock())
                      self->apply(finding);
              });
}

ObservedLibrary::Finding ObservedLibrary::probe(const std::filesystem::path& url,
                                                const std::optional<std::filesystem::path>& lastMount,
                                                dev_t lastDevice, bool markerKnown,
                                                std::optional<LibraryOpenState> holderKnownFor)
{
    Finding finding;
    // One lookup of the whole path; the names inside the package are looked up
    // from it, which on a share is a round trip saved for each.
    const int package = ::open(url.c_str(), O_PATH | O_CLOEXEC);
    if (package < 0) {
        // Only an answer that the item is not there counts: a share that fails
        // (an I/O error, a server gone) says nothing about the library.
        if (errno == ENOENT || errno == ENOTDIR)
            finding.gone = FileUtilities::isVolumeMounted(url, lastMount).mounted;
        return finding;
    }
    finding.openState = LibraryBundle::libraryOpenStateAt(package);
    struct stat status {};
    const bool found = ::fstat(package, &status) == 0;
    ::close(package);
    if (finding.openState != LibraryOpenState::Closed && holderKnownFor != finding.openState) {
        finding.holder = LibraryHolder::of(url, FCPRecentLibraries::activeLibrariesReader()());
        finding.holderRead = true;
    }
    if (!found)
        return finding;
    finding.found = true;
    // The mount table is read only when the library turns up on another file system.
    if (!lastMount || status.st_dev != lastDevice) {
        finding.moved = true;
        finding.device = status.st_dev;
        finding.mount = FileUtilities::mountHolding(url);
    }
    if (!markerKnown)
        finding.hasMarker = LibraryBundle::libraryHasTLVNMarker(url);
    return finding;
}

std::optional<LibraryOpenState> ObservedLibrary::holderKnownFor() const
{
    if (probesSinceHolder_ >= kHolderRereadProbes)
        return std::nullopt;
    return openStatus_.value();
}

void ObservedLibrary::apply(const Finding& finding)
{
    probed_ = true;
    // The holder first, so that whoever follows the state finds it current.
    if (finding.holderRead || finding.openState == LibraryOpenState::Closed) {
        probesSinceHolder_ = 0;
        if (finding.holder != holder_.value())
            holder_ = finding.holder;
    } else {
        ++probesSinceHolder_;
    }
    openStatus_ = finding.openState;
    if (finding.moved) {
        lastDevice_ = finding.device;
        lastMount_ = finding.mount;
    }
    if (finding.hasMarker) {
        markerKnown_ = true;
        if (*finding.hasMarker != isTLVNCopy_.value())
            isTLVNCopy_ = *finding.hasMarker;
    }
    if (finding.gone) {
        if (auto* controller = LibraryDocumentController::sharedController())
            controller->removeObservedLibraryWithUrl(url_);
    }
}

} // namespace tolvane
