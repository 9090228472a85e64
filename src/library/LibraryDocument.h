#pragma once

#include "base/DisposeBag.h"
#include "base/Property.h"
#include "library/LibraryCopyJob.h"
#include "probe/LibraryOpenState.h"
#include "platform/Document.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvane {

// One library that the user asked to open. Reading decides its fate: a free
// library goes straight to Final Cut Pro and the document closes unseen; a
// held or uncertain one, or any library opened with the Option key down,
// stays open behind the library dialog.
class LibraryDocument : public Document {
public:
    LibraryDocument();

    std::optional<std::string> openBy;
    std::optional<std::string> openOn;
    bool forceDialog = false;
    LibraryOpenState openStatus() const { return openStatus_; }
    // Rises while the background walk runs; assigned on the walk's thread.
    Property<std::uint64_t>& size() { return size_; }
    std::string leafName;
    int numEvents = 0;

    bool readFromFileWrapper() override;
    void makeWindowControllers() override;

    // Whether reading found nothing that needs the user.
    bool opensDirectly() const { return openStatus_ == LibraryOpenState::Closed && !forceDialog; }

    void openLibraryInFCPX();
    void closeOnNextRunLoop();

    static void openLibraryInFCPXWithPath(const std::filesystem::path& path);

    // A temporary copy of the library, made in the background: progress
    // fractions, then completion or one failure (LibraryCopyJob).
    Signal<double, LibraryCopyJob::FileCopyErrors> makeCopy(bool deleteAfterUse);

protected:
    DisposeBag& disposeBag() { return disposeBag_; }

private:
    void startSizeComputation();

    LibraryOpenState openStatus_ = LibraryOpenState::Closed;
    Property<std::uint64_t> size_{0};
    DisposeBag disposeBag_;
};

} // namespace tolvane
