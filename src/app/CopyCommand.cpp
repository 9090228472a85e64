#include "app/CopyCommand.h"

#include "app/CommandArguments.h"
#include "app/CommandSeams.h"
#include "app/InterruptSignals.h"
#include "app/LaunchCheck.h"
#include "app/LibraryArgument.h"
#include "app/TerminalProgress.h"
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
            phase_ = Phase::Cancelling;
            progress_.finish();
            std::fprintf(out_, "Cancelling the copy…\n");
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
        case Phase::Watching:
            watch_.dispose();
            std::fprintf(out_, "Stopped watching; the copy stays at %s\n", destination_->c_str());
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
        if (!progress.isReport) {
            destination_ = progress.destination;
            unfinished_ = progress.unfinished;
            std::fprintf(out_, "Copying %s\n     to %s\n", options_.library.c_str(), destination_->c_str());
            std::fflush(out_);
            return;
        }
        if (progress.isFinal) {
            if (progress.destination != *destination_)
                std::fprintf(out_, "That name was taken meanwhile: the copy is %s\n", progress.destination.c_str());
            destination_ = progress.destination;
            progress_.complete(progress.bytesCopied, MainQueue::shared().now());
            changedFiles_ = progress.changedFiles;
            return;
        }
        std::optional<std::uint64_t> total;
        if (sizeKnown_)
            total = document_->size().value();
        progress_.update(progress.bytesCopied, total, MainQueue::shared().now());
    }

    void copyFailed(const Failure& failure)
    {
        progress_.finish();
        size_.dispose();
        if (failure.error == FileCopyErrors::UnableToCreateDestinationFolder)
            std::fprintf(err_, "tolvane copy: the folder for copies could not be created: %s\n",
                         failure.reason.c_str());
        else if (failure.left)
            std::fprintf(err_, "tolvane copy: the copy failed: %s\nWhat was copied stays at %s (hidden); "
                               "Tolvane removes it when it next starts.\n",
                         failure.reason.c_str(), failure.left->c_str());
        else if (unfinished_)
            std::fprintf(err_, "tolvane copy: the copy failed: %s\nNothing of the copy is left.\n",
                         failure.reason.c_str());
        else
            std::fprintf(err_, "tolvane copy: the copy failed: %s\n", failure.reason.c_str());
        finish(CopyCommand::Failed);
    }

    void copyCompleted()
    {
        progress_.finish();
        size_.dispose();
        if (!destination_) {
            // The library was not there; the warning has been shown.
            finish(CopyCommand::Failed);
            return;
        }
        if (!changedFiles_.empty()) {
            std::fprintf(out_, "The library was in use: these files kept changing while they were copied, so "
                               "their copies may not match them as they are now:\n");
            for (const auto& file : changedFiles_)
                std::fprintf(out_, "  %s\n", file.c_str());
        }
        if (launches_->launchFailed(*destination_)) {
            std::fprintf(err_, "tolvane copy: Final Cut Pro could not be started (is %s.desktop installed?); "
                               "the copy stays at %s\n",
                         std::string(FinalCut::fcpBundleIdentifier).c_str(), destination_->c_str());
            finish(CopyCommand::Failed);
            return;
        }
        std::fprintf(out_, "Handed the copy to Final Cut Pro.\n");
        if (!options_.watch) {
            finish(CopyCommand::Done);
            return;
        }
        phase_ = Phase::Watching;
        std::fprintf(out_, "Waiting for Final Cut Pro to open the copy… (Ctrl-C stops watching and keeps it)\n");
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
        const char* path = event.path.c_str();
        switch (event.kind) {
        case Kind::SeenOpen:
            if (Defaults::shared()->boolForKey(PreferenceKeys::deleteTemps))
                std::fprintf(out_, "Final Cut Pro has the copy open. Waiting for it to close the copy, "
                                   "which will then be deleted…\n");
            else
                std::fprintf(out_, "Final Cut Pro has the copy open. Waiting for it to close the copy; "
                                   "deleting temporary copies is turned off, so it will be kept…\n");
            break;
        case Kind::Moved:
            destination_ = event.path;
            std::fprintf(out_, "The copy is now at %s\n", path);
            break;
        case Kind::Deleted:
            std::fprintf(out_, "Final Cut Pro closed the copy; it is deleted.\n");
            break;
        case Kind::Kept:
            std::fprintf(out_, "Final Cut Pro closed the copy; it stays at %s, since deleting temporary copies "
                               "is turned off.\n", path);
            break;
        case Kind::DeletionFailed:
            std::fprintf(err_, "tolvane copy: Final Cut Pro closed the copy, but it could not be deleted "
                               "entirely: %s\n", path);
            break;
        case Kind::NotACopy:
            std::fprintf(err_, "tolvane copy: %s is no longer marked as a temporary copy; it is not deleted.\n",
                         path);
            break;
        case Kind::ChangedTrashed:
            std::fprintf(out_, "Final Cut Pro closed the copy after changing it; it was moved to %s instead of "
                               "being deleted.\n", path);
            break;
        case Kind::ChangedKept:
            std::fprintf(err_, "tolvane copy: Final Cut Pro closed the copy after changing it, and the Trash could "
                               "not be used; it stays at %s.\n", path);
            break;
        case Kind::MovedToTrash:
            std::fprintf(out_, "The copy was moved to the Trash; no longer watching it.\n");
            break;
        case Kind::Vanished:
            std::fprintf(out_, "The copy is gone from %s; no longer watching it.\n", path);
            break;
        }
        std::fflush(out_);
        if (event.ends()) {
            const bool failed = event.kind == Kind::DeletionFailed || event.kind == Kind::NotACopy;
            finish(failed ? CopyCommand::Failed : CopyCommand::Done);
        }
    }

    void cancelled()
    {
        struct stat status {};
        if (unfinished_ && ::lstat(unfinished_->c_str(), &status) == 0)
            std::fprintf(err_, "tolvane copy: cancelled, but %s could not be removed entirely; "
                               "Tolvane removes it when it next starts\n",
                         unfinished_->c_str());
        else
            std::fprintf(out_, "Cancelled; nothing of the copy is left.\n");
        finish(CopyCommand::Interrupted);
    }

    void finish(int status)
    {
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
    std::atomic<bool> sizeKnown_{false};
    Disposable size_;
    Disposable copy_;
    Disposable watch_;
};

} // namespace

std::string_view CopyCommand::summary() const
{
    return "a temporary copy, opened in Final Cut Pro and deleted once closed";
}

void CopyCommand::declare(QCommandLineParser& parser) const
{
    parser.setApplicationDescription(QStringLiteral(
        "Makes a temporary copy of the library, as the library dialog does, and opens it in Final Cut Pro;\n"
        "then waits until Final Cut Pro has closed the copy again and deletes it when \"deleteTemps\" is on.\n"
        "Ctrl-C while copying cancels and removes the partial copy."));
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("Where the copy goes: \"original\" (beside the library), \"videos\" (a folder of "
                                     "the Videos folder) or a folder (created when missing). Without it: where "
                                     "the preferences say."),
                      QStringLiteral("original|videos|FOLDER")});
    parser.addOption({QStringLiteral("no-watch"),
                      QStringLiteral("Returns once the copy is handed over; nothing deletes it later.")});
    parser.addPositionalArgument(QStringLiteral("LIBRARY"), QStringLiteral("The library to copy."),
                                 QStringLiteral("LIBRARY.fcpbundle"));
}

std::optional<std::string> CopyCommand::take(const CommandArguments& arguments)
{
    watch_ = !arguments.isSet(QStringLiteral("no-watch"));
    destination_.reset();
    if (arguments.isSet(QStringLiteral("to"))) {
        destination_ = arguments.value(QStringLiteral("to"));
        if (!destinationNamed(*destination_))
            return *destination_ + " is not a destination";
    }
    const auto libraries = arguments.positional();
    if (libraries.empty())
        return "which library?";
    if (libraries.size() > 1)
        return "one library at a time";
    library_ = libraries.front();
    return std::nullopt;
}

int CopyCommand::run()
{
    Options options;
    options.watch = watch_;
    if (destination_)
        options.destination = destinationNamed(*destination_);

    CommandSeams seams(CommandSeams::Loop::Core);
    Preferences::registerDefaults();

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
        std::fprintf(out, "Cancelled; nothing of the copy is left.\n");
        std::fflush(out);
        QCoreApplication::exit(Interrupted);
    });
    // Even the library's path is looked at on the pool: a share that does not
    // answer must leave the main loop free to take Ctrl-C.
    BackgroundQuery::ask([library = library_] { return LibraryArgument::resolve(library); },
                         [weak = std::weak_ptr<Start>(start), options = std::move(options), out = out_,
                          err = err_](Result<fs::path, std::string> resolved) mutable {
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
    const int status = QCoreApplication::exec();
    interruptWatch.dispose();
    return status;
}

} // namespace tolvane
