#pragma once

#include "base/Disposable.h"
#include "base/DisposeBag.h"
#include "base/Property.h"
#include "base/QuerySlot.h"
#include "files/FileUtilities.h"
#include "library/LibraryCopyJob.h"
#include "probe/LibraryHolder.h"
#include "probe/LibraryOpenState.h"
#include "platform/Document.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// One library that the user asked to open. Reading decides its fate: a free
// library goes straight to Final Cut Pro and the document closes unseen; a
// held or uncertain one, or any library opened with the Option key down,
// stays open behind the library dialog. The package is read on the
// background pool; while a share keeps it waiting past kWaitingWindowDelay,
// a waiting window says so, and closing it closes the document.
class LibraryDocument : public Document {
public:
    static constexpr double kWaitingWindowDelay = 0.5;

    LibraryDocument();

    std::optional<std::string> openBy;
    std::optional<std::string> openOn;
    bool forceDialog = false;
    // Asked for its dialog by a menu rather than by the Alt key.
    bool withOptions = false;
    LibraryOpenState openStatus() const { return openStatus_; }
    // Who holds the library and since when; only for one that is not Closed.
    const std::optional<LibraryHolder>& holder() const { return holder_; }
    // Rises while the background walk runs; assigned on the walk's thread.
    Property<std::uint64_t>& size() { return size_; }
    std::string leafName;
    int numEvents = 0;

    void read(std::function<void(bool)> done) override;
    void makeWindowControllers() override;

    // Whether reading found nothing that needs the user.
    bool opensDirectly() const { return openStatus_ == LibraryOpenState::Closed && !forceDialog; }
    // Whether the library went to Final Cut Pro. A library that opens
    // directly but is not there is not handed over: a warning says so and
    // the document closes.
    bool handedOver() const { return handedOver_; }

    // Hands the library to Final Cut Pro once the file system has said that
    // it is still there (else warns), and closes the document. Does nothing
    // while the previous hand-over still waits for that answer.
    void openLibraryInFCPX();
    void closeOnNextRunLoop();

    static void openLibraryInFCPXWithPath(const std::filesystem::path& path);

    // A temporary copy of the library, made in the background: progress
    // fractions, then completion or one failure (LibraryCopyJob).
    Signal<double, LibraryCopyJob::FileCopyErrors> makeCopy(bool deleteAfterUse);

protected:
    DisposeBag& disposeBag() { return disposeBag_; }

private:
    // What the package says, read on any thread: the availability only for a
    // library that opens directly, the events only for one that does not.
    struct Reading {
        LibraryOpenState openStatus = LibraryOpenState::Closed;
        std::optional<LibraryHolder> holder;
        int numEvents = 0;
        FileUtilities::Availability availability;
    };
    static Reading readPackage(const std::filesystem::path& library, bool forceDialog,
                               const std::function<std::vector<std::filesystem::path>()>& openInEditorHere);

    // The parts of reading that belong to the main thread: before and after.
    std::function<Reading()> beginReading();
    void applyReading(Reading reading);
    // Answers whether the library was there to hand over.
    bool handOver(const FileUtilities::Availability& availability);
    void showWaitingWindow();
    void endWaiting();
    void startSizeComputation();

    LibraryOpenState openStatus_ = LibraryOpenState::Closed;
    std::optional<LibraryHolder> holder_;
    Property<std::uint64_t> size_{0};
    bool reading_ = false;
    bool handedOver_ = false;
    Disposable waitingDelay_;
    std::shared_ptr<WindowController> waitingWindow_;
    QuerySlot handOverSlot_;
    DisposeBag disposeBag_;
};

} // namespace tolvane
