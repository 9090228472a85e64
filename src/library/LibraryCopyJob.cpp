#include "library/LibraryCopyJob.h"

#include "base/BackgroundPool.h"
#include "base/BackgroundQuery.h"
#include "base/Localized.h"
#include "base/MainQueue.h"
#include "base/WorkInProgress.h"
#include "files/AsyncCopyOperation.h"
#include "files/FileUtilities.h"
#include "files/LibraryDeletor.h"
#include "files/TreeRemover.h"
#include "files/UnfinishedCopy.h"
#include "files/UnfinishedCopySweep.h"
#include "library/LibraryDocument.h"
#include "probe/LibraryBundle.h"
#include "platform/Defaults.h"
#include "platform/FileSystemLane.h"
#include "platform/PathComponents.h"
#include "platform/Workspace.h"
#include "platform/XdgDirectories.h"
#include "settings/PreferenceKeys.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using FileCopyErrors = LibraryCopyJob::FileCopyErrors;
using Failure = LibraryCopyJob::Failure;
using Progress = LibraryCopyJob::Progress;

bool itemExists(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string describe(int code, const std::string& path)
{
    return std::error_code(code, std::generic_category()).message() + ": " + path;
}

// The copy's first error, naming the side it most likely concerns: the
// destination for what a full, read-only or refusing volume answers, the
// library for the rest (a file that cannot be read, say).
std::string reasonOf(const std::optional<AsyncCopyOperation::Failure>& failure)
{
    if (!failure)
        return "the copy did not finish";
    switch (failure->code) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EFBIG:
    case EEXIST:
    case ENAMETOOLONG:
        return describe(failure->code, failure->destinationPath);
    default:
        return describe(failure->code, failure->sourcePath);
    }
}

// One subscription's copy, shared by the subscriber's disposable and the
// copying thread. Disposal and the completion steps exclude each other: once
// the copy is being finished it is not removed, and once the subscriber has
// gone it is not finished.
class CopyRun : public std::enable_shared_from_this<CopyRun> {
public:
    // `unfinished` is the empty folder this run made for the copy; `name`
    // the name it gets once whole, `destination` the first one free now.
    CopyRun(std::weak_ptr<LibraryDocument> document, const fs::path& source, std::unique_ptr<UnfinishedCopy> unfinished,
            FileUtilities::FreeName name, fs::path destination, bool deleteAfterUse, Observer<Progress, Failure> observer)
        : document_(std::move(document)), unfinished_(std::move(unfinished)), name_(std::move(name)),
          destination_(std::move(destination)), deleteAfterUse_(deleteAfterUse), observer_(std::move(observer)),
          operation_(std::make_shared<AsyncCopyOperation>(source.string(), unfinished_->path().string()))
    {
        operation_->setIntoPreparedFolder(true);
    }

    void start()
    {
        work_ = WorkInProgress::shared().begin();
        observer_.next({.destination = destination_, .unfinished = unfinished_->path()});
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

    // Before `start`: the copy's folder goes.
    void discard() { unfinished_->discard(); }

    void cancel()
    {
        {
            std::lock_guard lock(mutex_);
            if (finishing_)
                return;
            disposed_ = true;
        }
        operation_->cancel();
        // A copying thread may be stuck in a read of a share that does not
        // answer: the copy is removed without waiting for it to stop.
        BackgroundPool::shared().post([self = shared_from_this()] { self->settle(); });
    }

private:
    void run()
    {
        operation_->start();
        settle();
    }

    // Once, by whichever comes first, the end of the copy or its cancellation:
    // a cancelled copy is removed, and the run's work is over.
    void settle()
    {
        bool remove = false;
        {
            // The destination is this run's own, made at subscription, even
            // when the cancellation came before the copy began.
            std::lock_guard lock(mutex_);
            if (settled_)
                return;
            settled_ = true;
            remove = disposed_;
        }
        if (remove) {
            // From here on the copy adds nothing to the destination, so nothing reappears behind the removal.
            operation_->cancelAndCloseDestination();
            unfinished_->discard();
        }
        work_.end();
    }

    void reportProgress(std::int64_t bytes)
    {
        observer_.next({destination_, unfinished_->path(), true, bytes, static_cast<double>(bytes) / documentSize()});
    }

    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            if (disposed_)
                return;
            finishing_ = true;
        }
        const fs::path unfinished = unfinished_->path();
        if (operation_->state() != AsyncCopyOperation::State::Succeeded) {
            // The partial copy stays, under its unfinished name, for the user
            // to see how far it came; its lock ends with the copy, so the
            // next start removes it.
            unfinished_.reset();
            struct stat status {};
            std::optional<fs::path> left;
            if (::lstat(unfinished.c_str(), &status) == 0)
                left = unfinished;
            observer_.failed({FileCopyErrors::UnableToCopy, reasonOf(operation_->firstFailure()), left});
            return;
        }
        // The copy's folder is still writable here, whatever the library's
        // mode; it gets that mode only once it is a marked copy.
        if (auto reset = LibraryBundle::removeExternalCacheWithPath(unfinished); !reset)
            return abandon(reset.error().message);
        if (auto marked = LibraryBundle::addTLVNMarkerWithPath(unfinished); !marked)
            return abandon(marked.error().message);
        if (int error = operation_->applyFolderMetadata())
            return abandon(describe(error, unfinished.string()));
        auto named = unfinished_->finish(name_);
        if (!named)
            return abandon("the copy could not be given its name: " + named.error().description());
        destination_ = named.value();
        // The icon goes on the final name: GIO keeps its part by path.
        Workspace::shared()->setFolderIcon(destination_, LibraryCopyJob::kCopyIconName);

        LibraryDocument::openLibraryInFCPXWithPath(destination_);
        if (auto document = document_.lock())
            document->closeOnNextRunLoop();
        if (deleteAfterUse_)
            LibraryDeletor::shared().watchForDeletion(destination_);
        Progress last{.destination = destination_, .unfinished = unfinished, .isReport = true,
                      .bytesCopied = operation_->totalBytesCopied(), .isFinal = true};
        last.fraction = static_cast<double>(last.bytesCopied) / documentSize();
        for (const auto& file : operation_->changedFiles())
            last.changedFiles.emplace_back(file);
        observer_.next(last);
        observer_.completed();
    }

    // A copy that could not be made a marked temporary library would never be
    // recognised or deleted: it is removed rather than handed over.
    void abandon(const std::string& reason)
    {
        auto failure = unfinished_->discard();
        std::optional<fs::path> left;
        if (failure)
            left = unfinished_->path();
        unfinished_.reset();
        observer_.failed({FileCopyErrors::UnableToCopy,
                          reason + (failure ? "; the unfinished copy could not be removed: " + failure->description()
                                            : "; the unfinished copy was removed"),
                          left});
    }

    double documentSize() const
    {
        if (auto document = document_.lock())
            return static_cast<double>(document->size().value());
        return 1;
    }

    const std::weak_ptr<LibraryDocument> document_;
    // Until the copy is over; whoever settles it (finish or cancel) alone uses it.
    std::unique_ptr<UnfinishedCopy> unfinished_;
    const FileUtilities::FreeName name_;
    fs::path destination_;
    const bool deleteAfterUse_;
    const Observer<Progress, Failure> observer_;
    const std::shared_ptr<AsyncCopyOperation> operation_;
    std::mutex mutex_;
    bool disposed_ = false;
    bool finishing_ = false;
    bool settled_ = false;
    // From the start until the run is settled; a copy handed over is watched
    // by the deleter before that.
    WorkInProgress::Token work_;
};

// A copy between its subscription and the start of its run, which a
// cancellation may overtake. It is work in progress until its preparation is
// over; one cancelled before the preparation began is over at once.
class Starting {
public:
    // Answers false when the copy was cancelled before its preparation began.
    bool enter()
    {
        std::lock_guard lock(mutex_);
        preparing_ = !cancelled_;
        return preparing_;
    }

    // Answers false when the copy was cancelled meanwhile.
    bool begin(const std::shared_ptr<CopyRun>& run)
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return false;
        run_ = run;
        return true;
    }

    void cancel()
    {
        std::shared_ptr<CopyRun> run;
        bool preparing = false;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            run = run_;
            preparing = preparing_;
        }
        if (run)
            run->cancel();
        else if (!preparing)
            settle();
    }

    // The preparation is over, whatever its outcome.
    void settle()
    {
        {
            std::lock_guard lock(mutex_);
            if (settled_)
                return;
            settled_ = true;
        }
        work_.end();
    }

private:
    std::mutex mutex_;
    bool cancelled_ = false;
    bool preparing_ = false;
    bool settled_ = false;
    std::shared_ptr<CopyRun> run_;
    WorkInProgress::Token work_ = WorkInProgress::shared().begin();
};

// Starts the run, or fails; answers the library's availability when it is not there.
std::optional<FileUtilities::Availability> prepare(const std::shared_ptr<Starting>& starting,
                                                   const std::weak_ptr<LibraryDocument>& document,
                                                   const fs::path& library, const LibraryCopyJob::Destination& destination,
                                                   bool deleteAfterUse, Observer<Progress, Failure> observer)
{
    if (!starting->enter())
        return std::nullopt;
    const auto availability = FileUtilities::availabilityOfUrl(library);
    if (!availability.available)
        return availability;
    auto name = LibraryCopyJob::copyNameFor(library, destination);
    if (!name) {
        observer.failed(name.error());
        return std::nullopt;
    }
    auto path = FileUtilities::uniquePath(name.value());
    if (!path) {
        observer.failed({FileCopyErrors::UnableToCopy, path.error().description()});
        return std::nullopt;
    }
    auto unfinished = UnfinishedCopy::create(name.value().folder);
    if (!unfinished) {
        // Said of the copy the user asked for, not of its hidden working name.
        observer.failed({FileCopyErrors::UnableToCopy, describe(unfinished.error().code, path.value().string())});
        return std::nullopt;
    }
    auto run = std::make_shared<CopyRun>(document, library, std::move(unfinished.value()), name.value(), path.value(),
                                         deleteAfterUse, observer);
    if (!starting->begin(run)) {
        // Cancelled before anything was copied: the empty folder made for it goes.
        run->discard();
        return std::nullopt;
    }
    run->start();
    return std::nullopt;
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

Result<FileUtilities::FreeName, Failure> LibraryCopyJob::copyNameFor(const fs::path& library,
                                                                      const Destination& destination)
{
    using Answer = Result<FileUtilities::FreeName, Failure>;
    const fs::path package = library.has_filename() ? library : library.parent_path();
    FileUtilities::FreeName name{{}, package.stem().string(), " " + copyFileNameSuffix(), ".fcpbundle"};
    using Kind = Preferences::Destination;
    name.folder = destination.kind == Kind::Original ? package.parent_path()
        : destination.kind == Kind::Custom           ? destination.folder
                                                     : XdgDirectories::videos() / copyFolderName();
    // Compared as real paths, so that no link leads the copy into the library.
    std::error_code error;
    const auto realLibrary = fs::canonical(package, error);
    const auto realFolder = error ? fs::path() : fs::weakly_canonical(name.folder, error);
    if (!error && PathComponents::isWithin(realFolder, realLibrary))
        return Answer::failure({FileCopyErrors::UnableToCopy,
                                "a copy cannot go inside the library it is made from: " + name.folder.string()});
    error.clear();
    if (destination.kind == Kind::Original)
        return Answer::success(std::move(name));
    if (!itemExists(name.folder)) {
        // A folder that is not absolute would land wherever the process happens to run.
        if (!name.folder.is_absolute())
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        else
            fs::create_directories(name.folder, error);
        if (error)
            return Answer::failure({FileCopyErrors::UnableToCreateDestinationFolder,
                                    error.message() + ": " + name.folder.string()});
    }
    return Answer::success(std::move(name));
}

Result<fs::path, Failure> LibraryCopyJob::copyPathFor(const fs::path& library, const Destination& destination)
{
    using Answer = Result<fs::path, Failure>;
    auto name = copyNameFor(library, destination);
    if (!name)
        return Answer::failure(name.error());
    auto path = FileUtilities::uniquePath(name.value());
    if (!path)
        return Answer::failure({FileCopyErrors::UnableToCopy, path.error().description()});
    return Answer::success(path.value());
}

Signal<double, Failure> LibraryCopyJob::copyFractions(std::weak_ptr<LibraryDocument> document, bool deleteAfterUse,
                                                      std::optional<Destination> destination)
{
    return copyWithProgress(std::move(document), deleteAfterUse, std::move(destination))
        .filter([](const Progress& progress) { return progress.isReport; })
        .map([](const Progress& progress) { return progress.fraction; });
}

Signal<double, FileCopyErrors> LibraryCopyJob::makeCopy(std::weak_ptr<LibraryDocument> document, bool deleteAfterUse,
                                                        std::optional<Destination> destination)
{
    return copyFractions(std::move(document), deleteAfterUse, std::move(destination))
        .mapError([](const Failure& failure) {
            // The description of the error goes to standard output, where the
            // application's own log reads it.
            std::printf("%s\n", failure.reason.c_str());
            std::fflush(stdout);
            return failure.error;
        });
}

Signal<Progress, Failure> LibraryCopyJob::copyWithProgress(std::weak_ptr<LibraryDocument> document,
                                                           bool deleteAfterUse, std::optional<Destination> destination)
{
    return Signal<Progress, Failure>([=](Observer<Progress, Failure> observer) {
        fs::path library;
        if (auto strong = document.lock()) {
            library = strong->fileURL();
        } else {
            observer.completed();
            return Disposable();
        }
        // The user's choice is read here, on the subscribing thread, as before.
        const auto chosen = destination ? *destination : Destination::fromPreferences();
        // Checking the library and making the copy's folder touch file systems
        // that may not answer: the pool does it, and the run begins there.
        auto starting = std::make_shared<Starting>();
        BackgroundQuery::ask(FileSystemLane::of(library), [=] { return prepare(starting, document, library, chosen, deleteAfterUse, observer); },
                             [observer, starting](const std::optional<FileUtilities::Availability>& unavailable) {
                                 // The user is told why; the copy ends without copying.
                                 if (unavailable) {
                                     FileUtilities::warnUnavailable(*unavailable);
                                     observer.completed();
                                 }
                                 starting->settle();
                             });
        return Disposable([starting] { starting->cancel(); });
    });
}

void LibraryCopyJob::removeUnfinishedCopies(std::function<void()> done)
{
    std::vector<fs::path> folders{XdgDirectories::videos() / copyFolderName()};
    const auto chosen = Destination::fromPreferences();
    if (chosen.kind == Preferences::Destination::Custom && chosen.folder.is_absolute())
        folders.push_back(chosen.folder);
    // A share that does not answer holds up its own task only. Whoever ends
    // last, the listing or a look, posts `done`.
    struct Sweep {
        explicit Sweep(std::function<void()> done) : done(std::move(done)) {}
        ~Sweep()
        {
            if (done)
                MainQueue::shared().post(std::move(done));
        }
        std::function<void()> done;
    };
    auto sweep = std::make_shared<Sweep>(std::move(done));
    BackgroundPool::shared().post([sweep, folders] {
        for (const auto& record : UnfinishedCopySweep::records())
            BackgroundPool::shared().post([sweep, record] { UnfinishedCopySweep::removeRecorded(record); });
        for (const auto& folder : folders)
            BackgroundPool::shared().post([sweep, folder] { UnfinishedCopySweep::removeAbandonedIn(folder); });
    });
}

} // namespace tolvane
