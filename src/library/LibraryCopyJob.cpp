#include "library/LibraryCopyJob.h"

#include "base/BackgroundPool.h"
#include "base/Localized.h"
#include "base/MainQueue.h"
#include "files/AsyncCopyOperation.h"
#include "files/FileUtilities.h"
#include "files/LibraryDeletor.h"
#include "files/TreeRemover.h"
#include "library/LibraryDocument.h"
#include "library/LibraryDocumentControllerBase.h"
#include "probe/LibraryBundle.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "platform/XdgDirectories.h"
#include "settings/PreferenceKeys.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using FileCopyErrors = LibraryCopyJob::FileCopyErrors;
using Progress = LibraryCopyJob::Progress;

bool itemExists(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Copies that are running or being removed, and who waits for there to be none.
class Activity {
public:
    static Activity& shared()
    {
        static auto* activity = new Activity();
        return *activity;
    }

    void begin()
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }

    void end()
    {
        std::vector<std::function<void()>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (--running_ == 0)
                waiters.swap(waiters_);
        }
        for (auto& waiter : waiters)
            MainQueue::shared().post(std::move(waiter));
    }

    void whenIdle(std::function<void()> done)
    {
        {
            std::lock_guard lock(mutex_);
            if (running_ > 0) {
                waiters_.push_back(std::move(done));
                return;
            }
        }
        MainQueue::shared().post(std::move(done));
    }

private:
    std::mutex mutex_;
    int running_ = 0;
    std::vector<std::function<void()>> waiters_;
};

// One subscription's copy, shared by the subscriber's disposable and the
// copying thread. Disposal and the completion steps exclude each other: once
// the copy is being finished it is not removed, and once the subscriber has
// gone it is not finished.
class CopyRun : public std::enable_shared_from_this<CopyRun> {
public:
    CopyRun(std::weak_ptr<LibraryDocument> document, const fs::path& source, fs::path destination, bool deleteAfterUse,
            Observer<Progress, FileCopyErrors> observer)
        : document_(std::move(document)), destination_(std::move(destination)), deleteAfterUse_(deleteAfterUse),
          observer_(std::move(observer)),
          operation_(std::make_shared<AsyncCopyOperation>(source.string(), destination_.string()))
    {
    }

    void start()
    {
        Activity::shared().begin();
        observer_.next({.destination = destination_});
        std::weak_ptr<CopyRun> weak = shared_from_this();
        operation_->setClientContext(document_);
        operation_->setCopiedCallback([weak](std::int64_t bytes) {
            if (auto self = weak.lock())
                self->reportProgress(bytes);
        });
        operation_->setFinishedCallback([weak](AsyncCopyOperation&) {
            if (auto self = weak.lock())
                self->finish();
        });
        BackgroundPool::shared().post([self = shared_from_this()] { self->run(); });
    }

    void cancel()
    {
        {
            std::lock_guard lock(mutex_);
            if (finishing_)
                return;
            disposed_ = true;
        }
        operation_->cancel();
    }

private:
    void run()
    {
        // The copy creates its destination exclusively; anything already there is
        // somebody else's and must survive a cancellation.
        const bool destinationWasFree = !itemExists(destination_);
        operation_->start();
        bool remove = false;
        {
            std::lock_guard lock(mutex_);
            remove = disposed_ && destinationWasFree && operation_->state() != AsyncCopyOperation::State::Ready;
        }
        // Only now has the copying stopped writing, so nothing reappears behind the removal.
        if (remove)
            TreeRemover::removeItem(destination_);
        Activity::shared().end();
    }

    void reportProgress(std::int64_t bytes)
    {
        double size = 1;
        if (auto document = document_.lock())
            size = static_cast<double>(document->size().value());
        observer_.next({destination_, true, bytes, static_cast<double>(bytes) / size});
    }

    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            if (disposed_)
                return;
            finishing_ = true;
        }
        if (operation_->state() != AsyncCopyOperation::State::Succeeded) {
            observer_.failed(FileCopyErrors::UnableToCopy);
            return;
        }
        LibraryBundle::removeExternalCacheWithPath(destination_);
        LibraryBundle::addTLVNMarkerWithPath(destination_);
        Workspace::shared()->setFolderIcon(destination_, LibraryCopyJob::kCopyIconName);
        LibraryDocument::openLibraryInFCPXWithPath(destination_);
        if (auto document = document_.lock())
            document->closeOnNextRunLoop();
        if (deleteAfterUse_)
            LibraryDeletor::shared().watchForDeletion(destination_);
        observer_.completed();
    }

    const std::weak_ptr<LibraryDocument> document_;
    const fs::path destination_;
    const bool deleteAfterUse_;
    const Observer<Progress, FileCopyErrors> observer_;
    const std::shared_ptr<AsyncCopyOperation> operation_;
    std::mutex mutex_;
    bool disposed_ = false;
    bool finishing_ = false;
};

bool libraryIsAvailable(const fs::path& library)
{
    if (auto* controller = LibraryDocumentControllerBase::sharedLibraryController())
        return controller->checkAvailabilityWithUrl(library);
    return FileUtilities::checkAvailabilityWithUrl(library);
}

} // namespace

LibraryCopyJob::Destination LibraryCopyJob::Destination::fromPreferences()
{
    return {Preferences::destination(),
            Defaults::shared()->stringForKey(PreferenceKeys::customFolder).value_or(std::string())};
}

const std::string& LibraryCopyJob::copyFileNameSuffix()
{
    return Localized::text("document.fileNameSuffix");
}

const std::string& LibraryCopyJob::copyFolderName()
{
    return Localized::text("document.localFolderName");
}

Result<fs::path, FileCopyErrors> LibraryCopyJob::copyPathFor(const fs::path& library, const Destination& destination)
{
    const fs::path package = library.has_filename() ? library : library.parent_path();
    const std::string copyName = package.stem().string() + " " + copyFileNameSuffix() + ".fcpbundle";
    if (destination.kind == Preferences::Destination::Original)
        return Result<fs::path, FileCopyErrors>::success(FileUtilities::uniquePath(package.parent_path() / copyName));

    const fs::path folder = destination.kind == Preferences::Destination::Custom
        ? destination.folder
        : XdgDirectories::videos() / copyFolderName();
    if (!itemExists(folder)) {
        std::error_code error;
        // A folder that is not absolute would land wherever the process happens to run.
        if (!folder.is_absolute())
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        else
            fs::create_directories(folder, error);
        if (error) {
            std::printf("%s\n", error.message().c_str());
            std::fflush(stdout);
            return Result<fs::path, FileCopyErrors>::failure(FileCopyErrors::UnableToCreateDestinationFolder);
        }
    }
    return Result<fs::path, FileCopyErrors>::success(FileUtilities::uniquePath(folder / copyName));
}

Signal<double, FileCopyErrors> LibraryCopyJob::makeCopy(std::weak_ptr<LibraryDocument> document, bool deleteAfterUse,
                                                        std::optional<Destination> destination)
{
    return copyWithProgress(std::move(document), deleteAfterUse, std::move(destination))
        .filter([](const Progress& progress) { return progress.isReport; })
        .map([](const Progress& progress) { return progress.fraction; });
}

Signal<Progress, FileCopyErrors> LibraryCopyJob::copyWithProgress(std::weak_ptr<LibraryDocument> document,
                                                                  bool deleteAfterUse,
                                                                  std::optional<Destination> destination)
{
    return Signal<Progress, FileCopyErrors>([=](Observer<Progress, FileCopyErrors> observer) {
        fs::path library;
        if (auto strong = document.lock()) {
            library = strong->fileURL();
        } else {
            observer.completed();
            return Disposable();
        }
        if (!libraryIsAvailable(library)) {
            observer.completed();
            return Disposable();
        }
        auto copyPath = copyPathFor(library, destination ? *destination : Destination::fromPreferences());
        if (!copyPath) {
            observer.failed(copyPath.error());
            return Disposable();
        }
        auto run = std::make_shared<CopyRun>(document, library, copyPath.value(), deleteAfterUse, observer);
        run->start();
        return Disposable([run] { run->cancel(); });
    });
}

void LibraryCopyJob::whenIdle(std::function<void()> done)
{
    Activity::shared().whenIdle(std::move(done));
}

} // namespace tolvane
