/*
 * Copies one library to a destination named by `--to` and, unless `--no-watch` is given, then
 * watches the copy until the watch reports an ending event. `take` checks the arguments; `run`
 * installs a Qt core loop, listens for interrupts, and resolves the library's path on a background
 * pool before any `CopySession` exists. The session starts a copy job and a size walk side by
 * side, reports progress, and then watches the copy. Its phase goes from Copying to Cancelling or
 * Watching and ends at Done, where `finish` sets the loop's exit status. Callbacks hold the
 * session weakly, and only `Start` owns it.
 */
#include "app/CopyCommand.h"

#include "app/CommandArguments.h"
#include "app/CommandSeams.h"
#include "app/InterruptSignals.h"
#include "app/LaunchCheck.h"
#include "app/LibraryArgument.h"
#include "app/TerminalProgress.h"
#include "base/Localized.h"
#include "base/BackgroundQuery.h"
#include "base/MainQueue.h"
#include "base/WorkInProgress.h"
#include "files/FileUtilities.h"
#include "files/LibraryDeletor.h"
#include "library/LibraryCopyJob.h"
#include "library/LibraryDocument.h"
#include "probe/FinalCut.h"
#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"

#include <QCoreApplication>

#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

using FileCopyErrors = LibraryCopyJob::FileCopyErrors;
using Failure = LibraryCopyJob::Failure;
using WatchEvent = LibraryDeletor::WatchEvent;

struct Options {
    fs::path library;
    std::optional<LibraryCopyJob::Destination> destination;
    bool watch = true;
};

// The two fixed destination names are matched first; any other text becomes an absolute,
// normalized custom folder. Empty text, or text for which `absolute` reports an error, is
// rejected.
std::optional<LibraryCopyJob::Destination> destinationNamed(const std::string& text)
{
    using Kind = Preferences::Destination;
    if (text == Preferences::kDestinationOriginal)
        return LibraryCopyJob::Destination{Kind::Original, {}};
    if (text == Preferences::kDestinationVideos)
        return LibraryCopyJob::Destination{Kind::Videos, {}};
    std::error_code error;
    auto folder = fs::absolute(text, error).lexically_normal();
    if (error || text.empty())
        return std::nullopt;
    return LibraryCopyJob::Destination{Kind::Custom, folder};
}

// One run of the command on the main loop: the copy, then the watch.
class CopySession : public std::enable_shared_from_this<CopySession> {
public:
    // Progress is drawn on the error stream, and whether that stream is a terminal is passed to
    // `TerminalProgress`.
    CopySession(Options options, std::FILE* out, std::FILE* err)
        : options_(std::move(options)), out_(out), err_(err),
          progress_(err, ::isatty(::fileno(err)) != 0, MainQueue::shared().now())
    {
    }

    void start()
    {
        document_ = std::make_shared<LibraryDocument>();
        document_->setFileURL(options_.library);
        std::weak_ptr<CopySession> weak = shared_from_this();
        // The size walk runs beside the copy, as it does under the dialog.
        size_ = FileUtilities::directorySizeSignal(options_.library.string()).observe({
            .next = [document = document_](const std::uint64_t& total) { document->size() = total; },
            .completed = [weak] {
                if (auto self = weak.lock())
                    self->sizeKnown_ = true;
            },
        });
        // The copy's callbacks arrive on the main queue; a session that is already gone ignores
        // them.
        copy_ = LibraryCopyJob::copyWithProgress(document_, false, options_.destination)
                    .observeOn(MainQueue::sharedPointer())
                    .observe({
                        .next = [weak](const LibraryCopyJob::Progress& progress) {
                            if (auto self = weak.lock())
                                self->copyProgressed(progress);
                        },
                        .failed = [weak](const Failure& failure) {
                            if (auto self = weak.lock())
                                self->copyFailed(failure);
                        },
                        .completed = [weak] {
                            if (auto self = weak.lock())
                                self->copyCompleted();
                        },
                    });
    }

    void interrupt()
    {
        switch (phase_) {
        case Phase::Copying: {
            // The session stops observing the copy and the size walk, then waits until
            // `WorkInProgress` is idle before `cancelled` checks what was left. A further
            // interrupt during Cancelling or Done does nothing.
            phase_ = Phase::Cancelling;
            progress_.finish();
            std::fprintf(out_, "%s\n", Localized::text("cli.copy.cancelling").c_str());
            std::fflush(out_);
            copy_.dispose();
            size_.dispose();
            std::weak_ptr<CopySession> weak = shared_from_this();
            WorkInProgress::shared().whenIdle([weak] {
                if (auto self = weak.lock())
                    self->cancelled();
            });
            break;
        }
        // Interrupting the watch ends with status Interrupted, after naming the copy that is no
        // longer watched.
        case Phase::Watching:
            watch_.dispose();
            std::fprintf(out_, "%s\n", Localized::format("cli.copy.stoppedWatching", {destination_->string()}).c_str());
            std::fflush(out_);
            finish(CopyCommand::Interrupted);
            break;
        case Phase::Cancelling:
        case Phase::Done:
            break;
        }
    }

private:
    enum class Phase { Copying, Cancelling, Watching, Done };

    // Installed before the job can hand anything over.
    const std::shared_ptr<LaunchCheck> launches_ = LaunchCheck::install();

    void copyProgressed(const LibraryCopyJob::Progress& progress)
    {
        // The first report that is not a progress report gives the planned destination and the
        // unfinished path. A final report may bring a different destination, when the planned name
        // was taken, and that difference is announced.
        if (!progress.isReport) {
            destination_ = progress.destination;
            unfinished_ = progress.unfinished;
            std::fprintf(out_, "%s\n",
                         Localized::format("cli.copy.copying", {options_.library.string(), destination_->string()}).c_str());
            std::fflush(out_);
            return;
        }
        if (progress.isFinal) {
            if (progress.destination != *destination_)
                std::fprintf(out_, "%s\n", Localized::format("cli.copy.nameTaken", {progress.destination.string()}).c_str());
            destination_ = progress.destination;
            progress_.complete(progress.bytesCopied, MainQueue::shared().now());
            changedFiles_ = progress.changedFiles;
            return;
        }
        std::optional<std::uint64_t> total;
        // A total is shown only once the size walk has completed; before that, progress is drawn
        // without one.
        if (sizeKnown_)
            total = document_->size().value();
        progress_.update(progress.bytesCopied, total, MainQueue::shared().now());
    }

    void copyFailed(const Failure& failure)
    {
        progress_.finish();
        size_.dispose();
        std::string message;
        // The message is chosen in order: a destination folder that could not be created; a copy
        // that left a path behind; an unfinished path with nothing left; or the plain reason.
        if (failure.error == FileCopyErrors::UnableToCreateDestinationFolder)
            message = Localized::format("cli.copy.folderFailed", {failure.reason});
        else if (failure.left)
            message = Localized::format("cli.copy.failed", {failure.reason}) + "\n"
                      + Localized::format("cli.copy.failedLeft", {failure.left->string()});
        else if (unfinished_)
            message = Localized::format("cli.copy.failed", {failure.reason}) + "\n"
                      + Localized::text("cli.copy.failedNothingLeft");
        else
            message = Localized::format("cli.copy.failed", {failure.reason});
        std::fprintf(err_, "tolvane copy: %s\n", message.c_str());
        finish(CopyCommand::Failed);
    }

    void copyCompleted()
    {
        progress_.finish();
        size_.dispose();
        // No destination means no first progress ever came, which is the case of a missing
        // library.
        if (!destination_) {
            // The library was not there; the warning has been shown.
            finish(CopyCommand::Failed);
            return;
        }
        if (!changedFiles_.empty()) {
            std::fprintf(out_, "%s\n", Localized::text("cli.copy.changedFiles").c_str());
            for (const auto& file : changedFiles_)
                std::fprintf(out_, "  %s\n", file.c_str());
        }
        // A copy whose launch the `LaunchCheck` recorded as failed ends as Failed before any watch
        // starts.
        if (launches_->launchFailed(*destination_)) {
            std::fprintf(err_, "tolvane copy: %s\n",
                         Localized::format("cli.copy.launchFailed", {FinalCut::fcpBundleIdentifier, destination_->string()})
                             .c_str());
            finish(CopyCommand::Failed);
            return;
        }
        std::fprintf(out_, "%s\n", Localized::text("cli.copy.handedOver").c_str());
        if (!options_.watch) {
            finish(CopyCommand::Done);
            return;
        }
        phase_ = Phase::Watching;
        std::fprintf(out_, "%s\n", Localized::text("cli.copy.waitingToOpen").c_str());
        std::fflush(out_);
        std::weak_ptr<CopySession> weak = shared_from_this();
        watch_ = LibraryDeletor::watch(*destination_).observeValues([weak](const WatchEvent& event) {
            if (auto self = weak.lock())
                self->watched(event);
        });
    }

    void watched(const WatchEvent& event)
    {
        using Kind = WatchEvent::Kind;
        // What each event says, and whether it is a problem (told on standard error).
        const char* key = nullptr;
        bool problem = false;
        // Each event kind maps to one message key. DeletionFailed, NotACopy and ChangedKept go to
        // standard error, and the rest go to standard output.
        switch (event.kind) {
        case Kind::SeenOpen:
            key = Defaults::shared()->boolForKey(PreferenceKeys::deleteTemps) ? "cli.copy.seenOpenDelete"
                                                                               : "cli.copy.seenOpenKeep";
            break;
        case Kind::Moved:
            destination_ = event.path;
            key = "cli.copy.moved";
            break;
        case Kind::Deleted:
            key = "cli.copy.deleted";
            break;
        case Kind::Kept:
            key = "cli.copy.kept";
            break;
        case Kind::DeletionFailed:
            key = "cli.copy.deletionFailed";
            problem = true;
            break;
        case Kind::NotACopy:
            key = "cli.copy.notACopy";
            problem = true;
            break;
        case Kind::ChangedTrashed:
            key = "cli.copy.changedTrashed";
            break;
        case Kind::ChangedKept:
            key = "cli.copy.changedKept";
            problem = true;
            break;
        case Kind::MovedToTrash:
            key = "cli.copy.movedToTrash";
            break;
        case Kind::Vanished:
            key = "cli.copy.vanished";
            break;
        }
        const std::string message = Localized::format(key, {event.path.string()});
        if (problem)
            std::fprintf(err_, "tolvane copy: %s\n", message.c_str());
        else
            std::fprintf(out_, "%s\n", message.c_str());
        std::fflush(out_);
        // Only DeletionFailed and NotACopy make the status Failed. ChangedKept is printed as a
        // problem, but it still ends as Done.
        if (event.ends()) {
            const bool failed = event.kind == Kind::DeletionFailed || event.kind == Kind::NotACopy;
            finish(failed ? CopyCommand::Failed : CopyCommand::Done);
        }
    }

    void cancelled()
    {
        struct stat status {};
        // lstat tests whether the unfinished path itself still exists, without following a
        // symbolic link. If it does, that path is reported as left behind.
        if (unfinished_ && ::lstat(unfinished_->c_str(), &status) == 0)
            std::fprintf(err_, "tolvane copy: %s\n",
                         Localized::format("cli.copy.cancelledLeft", {unfinished_->string()}).c_str());
        else
            std::fprintf(out_, "%s\n", Localized::text("cli.copy.cancelled").c_str());
        finish(CopyCommand::Interrupted);
    }

    void finish(int status)
    {
        // Setting Done makes later interrupts do nothing. `exit` makes the `exec` call in `run`
        // return this status.
        phase_ = Phase::Done;
        std::fflush(out_);
        std::fflush(err_);
        QCoreApplication::exit(status);
    }

    const Options options_;
    std::FILE* const out_;
    std::FILE* const err_;
    TerminalProgress progress_;
    Phase phase_ = Phase::Copying;
    std::shared_ptr<LibraryDocument> document_;
    std::optional<fs::path> destination_;
    // Where the copy is built until it gets its name.
    std::optional<fs::path> unfinished_;
    std::vector<fs::path> changedFiles_;
    // Atomic, since it is set from the size walk's completion and read in `copyProgressed` on the
    // main queue.
    std::atomic<bool> sizeKnown_{false};
    Disposable size_;
    Disposable copy_;
    Disposable watch_;
};

} // namespace

std::string_view CopyCommand::summary() const
{
    return Localized::text("cli.copy.summary");
}

void CopyCommand::declare(QCommandLineParser& parser) const
{
    parser.setApplicationDescription(CommandArguments::text("cli.copy.description"));
    parser.addOption({QStringLiteral("to"), CommandArguments::text("cli.copy.option.to"),
                      QStringLiteral("original|videos|FOLDER")});
    parser.addOption({QStringLiteral("no-watch"), CommandArguments::text("cli.copy.option.noWatch")});
    parser.addPositionalArgument(QStringLiteral("LIBRARY"), CommandArguments::text("cli.copy.argument"),
                                 QStringLiteral("LIBRARY.fcpbundle"));
}

std::optional<std::string> CopyCommand::take(const CommandArguments& arguments)
{
    // Every field is reset, so an earlier `take` leaves nothing behind.
    watch_ = !arguments.isSet(QStringLiteral("no-watch"));
    destination_.reset();
    if (arguments.isSet(QStringLiteral("to"))) {
        destination_ = arguments.value(QStringLiteral("to"));
        // A bad `--to` is rejected here, as a usage error with status 2; `run` converts the same
        // text again.
        if (!destinationNamed(*destination_))
            return Localized::format("cli.copy.notADestination", {*destination_});
    }
    const auto libraries = arguments.positional();
    if (libraries.empty())
        return Localized::text("cli.whichLibrary");
    if (libraries.size() > 1)
        return Localized::text("cli.copy.oneLibrary");
    library_ = libraries.front();
    return std::nullopt;
}

int CopyCommand::run()
{
    Options options;
    options.watch = watch_;
    if (destination_)
        options.destination = destinationNamed(*destination_);

    // The core loop and its main queue live for this call only, and they are removed when `seams`
    // goes out of scope.
    CommandSeams seams(CommandSeams::Loop::Core);
    Preferences::registerDefaults();

    // Shared by the interrupt handler and the resolve callback. An interrupt before the session
    // exists sets `interrupted` and exits with Interrupted, and the resolve callback then does
    // nothing.
    struct Start {
        std::shared_ptr<CopySession> session;
        bool interrupted = false;
    };
    auto start = std::make_shared<Start>();
    Disposable interruptWatch = InterruptSignals::listen([start, out = out_] {
        if (start->session) {
            start->session->interrupt();
            return;
        }
        start->interrupted = true;
        std::fprintf(out, "%s\n", Localized::text("cli.copy.cancelled").c_str());
        std::fflush(out);
        QCoreApplication::exit(Interrupted);
    });
    // Even the library's path is looked at on the pool: a share that does not
    // answer must leave the main loop free to take Ctrl-C.
    BackgroundQuery::ask([library = library_] { return LibraryArgument::resolve(library); },
                         [weak = std::weak_ptr<Start>(start), options = std::move(options), out = out_,
                          err = err_](Result<fs::path, std::string> resolved) mutable {
                             // A `Start` that is already gone, or one that was interrupted, means
                             // the loop has been told to exit, so the resolved path is dropped.
                             auto start = weak.lock();
                             if (!start || start->interrupted)
                                 return;
                             if (!resolved) {
                                 std::fprintf(err, "tolvane copy: %s\n", resolved.error().c_str());
                                 QCoreApplication::exit(Failed);
                                 return;
                             }
                             options.library = resolved.value();
                             start->session = std::make_shared<CopySession>(std::move(options), out, err);
                             start->session->start();
                         });
    // Returns the status given to `QCoreApplication::exit` by `finish`, by the interrupt handler
    // or by a failed resolve.
    const int status = QCoreApplication::exec();
    interruptWatch.dispose();
    return status;
}

} // namespace tolvane
