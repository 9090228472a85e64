/*
 * Reports for each named library whether it is open, who holds it, its event count, its total size
 * and whether it carries the copy marker, either as text lines or as one JSON array. take() checks
 * the option combinations. run() then chooses between report(), which gathers one LibraryStatus
 * per resolved argument, and waitUntilFree(), which runs a Qt event loop until FreeWatch answers
 * for a single library or the timeout ends. Exit codes are 0 for success, 1 for a library that is
 * unresolved or vanished, and kTimedOut when the wait ran out.
 */
#include "app/StatusCommand.h"

#include "app/CommandArguments.h"
#include "app/CommandSeams.h"
#include "app/HolderText.h"
#include "app/LibraryArgument.h"
#include "base/Localized.h"
#include "files/FileUtilities.h"
#include "library/FreeWatch.h"
#include "probe/LibraryBundle.h"
#include "probe/LibraryHolder.h"
#include "recents/FCPRecentLibraries.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Holds one library's findings, gathered once by statusOf and then rendered by describe or json.
struct LibraryStatus {
    fs::path path;
    LibraryOpenState state = LibraryOpenState::Closed;
    std::optional<LibraryHolder> holder;  // only while the library may be held
    int events = 0;
    std::optional<std::uint64_t> size;  // nothing when the walk failed
    bool isCopy = false;
};

// The size walk of the package, waited for.
std::optional<std::uint64_t> totalSize(const fs::path& path)
{
    // Blocks the calling thread until the walk completes or fails. Each next value replaces the
    // running total, and a failure clears it. The mutex and condition variable let the callbacks
    // end the wait from whichever thread they run on.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // The total starts at 0, so a walk that completes without reporting any value gives a size of
    // 0 rather than none.
    std::optional<std::uint64_t> total = 0;
    auto walk = FileUtilities::directorySizeSignal(path.string()).observe({
        .next = [&](const std::uint64_t& value) {
            std::lock_guard lock(mutex);
            total = value;
        },
        .failed = [&](const FileUtilities::FileErrors&) {
            std::lock_guard lock(mutex);
            total.reset();
            done = true;
            ended.notify_all();
        },
        .completed = [&] {
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        },
    });
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return done; });
    return total;
}

LibraryStatus statusOf(const fs::path& path, const std::vector<fs::path>& openInEditorHere)
{
    LibraryStatus status{path};
    status.state = LibraryBundle::libraryOpenState(path);
    // Owner files outlive a clean close; they name a holder only while the library may be held.
    if (status.state != LibraryOpenState::Closed)
        status.holder = LibraryHolder::of(path, openInEditorHere);
    status.events = LibraryBundle::numEvents(path);
    status.size = totalSize(path);
    status.isCopy = LibraryBundle::libraryHasTLVNMarker(path);
    return status;
}

std::string describe(const LibraryStatus& status)
{
    // Unsure has its own wording; every other state uses the shared state word.
    std::string text = status.state == LibraryOpenState::Unsure ? Localized::text("cli.state.unsure")
                                                                : HolderText::stateWord(status.state);
    if (status.holder)
        text += HolderText::phrase(*status.holder);
    // The pieces are joined by the localized separator. The size is left out when the walk failed,
    // and the copy note appears only for marked libraries.
    const std::string& comma = Localized::text("cli.status.separator");
    text += comma + Localized::plural("cli.status.events", status.events);
    if (status.size)
        text += comma + Localized::plural("cli.bytes", static_cast<long long>(*status.size));
    if (status.isCopy)
        text += comma + Localized::text("cli.status.isCopy");
    return text;
}

// Text that need not be UTF-8 (file names, owner files) with each stray byte as U+FFFD.
QJsonValue jsonText(const std::optional<std::string>& text)
{
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue();
}

QJsonObject json(const LibraryStatus& status)
{
    // Without a holder, user and host are read from a default LockOwner, while holder and since
    // stay empty and become JSON null.
    const LockOwner owner = status.holder ? status.holder->owner : LockOwner{};
    std::optional<std::string> holder;
    std::optional<std::string> since;
    if (status.holder) {
        holder = std::string(LibraryHolder::name(status.holder->kind));
        if (status.holder->since)
            since = HolderText::isoTime(*status.holder->since);
    }
    return {
        {QStringLiteral("path"), jsonText(status.path.string())},
        {QStringLiteral("state"), jsonText(std::string(toString(status.state)))},
        {QStringLiteral("user"), jsonText(owner.openBy)},
        {QStringLiteral("host"), jsonText(owner.openOn)},
        {QStringLiteral("holder"), jsonText(holder)},
        {QStringLiteral("since"), jsonText(since)},
        {QStringLiteral("events"), status.events},
        {QStringLiteral("size"), status.size ? QJsonValue(static_cast<qint64>(*status.size)) : QJsonValue()},
        {QStringLiteral("isCopy"), status.isCopy},
    };
}

} // namespace

std::string_view StatusCommand::summary() const
{
    return Localized::text("cli.status.summary");
}

void StatusCommand::declare(QCommandLineParser& parser) const
{
    parser.setApplicationDescription(CommandArguments::text("cli.status.description"));
    parser.addOption({QStringLiteral("json"), CommandArguments::text("cli.option.json")});
    parser.addOption({QStringLiteral("wait"), CommandArguments::text("cli.status.option.wait")});
    parser.addOption({QStringLiteral("timeout"), CommandArguments::text("cli.status.option.timeout"),
                      QStringLiteral("SECONDS")});
    parser.addPositionalArgument(QStringLiteral("LIBRARY"), CommandArguments::text("cli.status.argument"),
                                 QStringLiteral("LIBRARY.fcpbundle..."));
}

std::optional<std::string> StatusCommand::take(const CommandArguments& arguments)
{
    asJson_ = arguments.isSet(QStringLiteral("json"));
    wait_ = arguments.isSet(QStringLiteral("wait"));
    libraries_ = arguments.positional();
    // strtod must consume the whole text. "1.5" gives 1.5 seconds, while "", "5s", "nan", "inf"
    // and "-1" are all refused.
    if (arguments.isSet(QStringLiteral("timeout"))) {
        const std::string text = arguments.value(QStringLiteral("timeout"));
        char* end = nullptr;
        timeout_ = std::strtod(text.c_str(), &end);
        if (text.empty() || *end || !std::isfinite(*timeout_) || *timeout_ < 0)
            return Localized::format("cli.status.badTimeout", {text});
        // --timeout is checked before the libraries are, so its errors are reported first.
        if (!wait_)
            return Localized::text("cli.status.timeoutWithoutWait");
    }
    if (libraries_.empty())
        return Localized::text("cli.whichLibrary");
    // A wait watches exactly one library and reports its outcome only as text, which is why --json
    // is refused with it.
    if (wait_ && libraries_.size() != 1)
        return Localized::text("cli.status.waitForOne");
    if (wait_ && asJson_)
        return Localized::text("cli.status.waitNoJson");
    return std::nullopt;
}

int StatusCommand::run()
{
    return wait_ ? waitUntilFree() : report();
}

int StatusCommand::report()
{
    const auto openInEditorHere = FCPRecentLibraries::readFCPActiveLibraryURLs(FCPRecentLibraries::fcpPreferencesPath());
    std::vector<LibraryStatus> statuses;
    int exitStatus = 0;
    for (const auto& argument : libraries_) {
        // An argument that does not resolve is reported on err_ and makes the exit status 1, but
        // the remaining arguments are still reported.
        auto path = LibraryArgument::resolve(argument);
        if (path.ok()) {
            statuses.push_back(statusOf(path.value(), openInEditorHere));
        } else {
            std::fprintf(err_, "tolvane status: %s\n", path.error().c_str());
            exitStatus = 1;
        }
    }

    if (asJson_) {
        QJsonArray elements;
        for (const auto& status : statuses)
            elements.append(json(status));
        // The array holds only the libraries that resolved, in argument order.
        std::fputs(QJsonDocument(elements).toJson().constData(), out_);
    } else {
        for (const auto& status : statuses)
            std::fprintf(out_, "%s: %s\n", status.path.c_str(), describe(status).c_str());
    }
    return exitStatus;
}

int StatusCommand::waitUntilFree()
{
    auto path = LibraryArgument::resolve(libraries_.front());
    if (!path.ok()) {
        std::fprintf(err_, "tolvane status: %s\n", path.error().c_str());
        return 1;
    }
    const fs::path library = path.value();
    CommandSeams seams(CommandSeams::Loop::Core);

    std::optional<FreeWatch::Outcome> outcome;
    auto watch = FreeWatch::watch(library).observeValues([&](const FreeWatch::Outcome& answer) {
        outcome = answer;
        QCoreApplication::exit();
    });
    // The watch may answer inside observeValues itself. The exit() it calls then comes before any
    // event loop exists, so exec() is skipped instead of waiting for an answer that has already
    // come.
    if (!outcome) {
        QTimer deadline;
        // With --timeout 2.5 a 2500 ms timer is started, and with 0 it fires at once. Without
        // --timeout no timer starts, and the loop ends only when the watch answers.
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(); });
        // A timer holds at most some 24 days; a longer timeout waits as long as it takes.
        if (timeout_ && *timeout_ * 1000 < std::numeric_limits<int>::max())
            deadline.start(std::chrono::milliseconds(static_cast<int>(*timeout_ * 1000)));
        QCoreApplication::exec();
    }
    // The watch is disposed on every path out, before the outcome is reported.
    watch.dispose();
    if (!outcome) {
        std::fprintf(err_, "tolvane status: %s\n", Localized::format("cli.status.stillNotFree", {library.string()}).c_str());
        // Having no outcome here means the loop was ended by the deadline.
        return kTimedOut;
    }
    // Gone means the library went away while it was being watched, which is reported as a failure
    // with status 1.
    if (*outcome == FreeWatch::Outcome::Gone) {
        std::fprintf(err_, "tolvane status: %s\n", Localized::format("cli.status.gone", {library.string()}).c_str());
        return 1;
    }
    std::fprintf(out_, "%s: %s\n", library.c_str(), Localized::text("cli.state.free").c_str());
    return 0;
}

} // namespace tolvane
