#pragma once

#include "base/Disposable.h"
#include "base/Property.h"
#include "probe/LibraryOpenState.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace tolvane {

// One entry of the recent list: a library whose open state is probed every
// five seconds. An entry whose library vanished from a mounted volume asks
// the list to drop it; one on an unmounted volume stays, shown as closed. A
// volume is unmounted by its place (see FileUtilities::isVolumeMounted) or
// when the file system that held the library when it was last seen is no
// longer mounted where it was, so shares mounted anywhere count.
class ObservedLibrary : public std::enable_shared_from_this<ObservedLibrary> {
public:
    static constexpr double kCheckInterval = 5.0;

    // Starts the timer and checks once before returning.
    static std::shared_ptr<ObservedLibrary> create(std::filesystem::path url);
    ~ObservedLibrary();

    const std::filesystem::path& url() const { return url_; }
    Property<LibraryOpenState>& openStatus() { return openStatus_; }

    void checkStatus();

private:
    explicit ObservedLibrary(std::filesystem::path url);

    const std::filesystem::path url_;
    Property<LibraryOpenState> openStatus_{LibraryOpenState::Closed};
    Disposable observer_;
    std::optional<std::filesystem::path> lastMount_;
    dev_t lastDevice_ = 0;
};

} // namespace tolvane
