#include "app/StatusCommand.h"

#include "app/CommandProcess.h"
#include "app/HolderText.h"
#include "app/LibraryArgument.h"
#include "base/Json.h"
#include "base/MainQueue.h"
#include "files/FileUtilities.h"
#include "library/FreeWatch.h"
#include "platform/QtMainQueue.h"
#include "probe/LibraryBundle.h"
#include "probe/LibraryHolder.h"
#include "recents/FCPRecentLibraries.h"

#include <QCoreApplication>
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
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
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
    std::string text;
    switch (status.state) {
    case LibraryOpenState::Closed:
        text = "closed";
        break;
    case LibraryOpenState::Open:
        text = "open";
        break;
    case LibraryOpenState::Unsure:
        text = "maybe open (not closed cleanly)";
        break;
    }
    if (status.holder)
        text += HolderText::phrase(*status.holder);
    text += ", " + std::to_string(status.events) + (status.events == 1 ? " event" : " events");
    if (status.size)
        text += ", " + std::to_string(*status.size) + " bytes";
    if (status.isCopy)
        text += ", temporary copy";
    return text;
}

std::string json(const LibraryStatus& status)
{
    const LockOwner owner = status.holder ? status.holder->owner : LockOwner{};
    std::optional<std::string> holder;
    std::optional<std::string> since;
    if (status.holder) {
        holder = std::string(LibraryHolder::name(status.holder->kind));
        if (status.holder->since)
            since = HolderText::isoTime(*status.holder->since);
    }
    return "{\"path\": " + Json::quoted(status.path.string()) + ", \"state\": "
           + Json::quoted(toString(status.state)) + ", \"user\": " + Json::quotedOrNull(owner.openBy)
           + ", \"host\": " + Json::quotedOrNull(owner.openOn)
           + ", \"holder\": " + Json::quotedOrNull(holder) + ", \"since\": " + Json::quotedOrNull(since)
           + ", \"events\": " + std::to_string(status.events)
           + ", \"size\": " + (status.size ? std::to_string(*status.size) : "null")
           + ", \"isCopy\": " + (status.isCopy ? "true" : "false") + "}";
}

} // namespace

StatusCommand::StatusCommand(std::vector<std::string> arguments, std::FILE* out, std::FILE* err)
    : arguments_(std::move(arguments)), out_(out), err_(err)
{
}

int StatusCommand::run()
{
    bool asJson = false;
    bool wait = false;
    std::optional<double> timeout;
    std::vector<std::string> libraries;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        const std::string& argument = arguments_[i];
        if (!optionsEnded && argument == "--json") {
            asJson = true;
        } else if (!optionsEnded && argument == "--wait") {
            wait = true;
        } else if (!optionsEnded && argument == "--timeout") {
            char* end = nullptr;
            const char* text = i + 1 < arguments_.size() ? arguments_[++i].c_str() : "";
            timeout = std::strtod(text, &end);
            if (!*text || *end || !std::isfinite(*timeout) || *timeout < 0) {
                std::fprintf(err_, "tolvane status: --timeout needs a number of seconds, not \"%s\"\n", text);
                return 2;
            }
        } else if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(err_, "tolvane status: unknown option %s\n", argument.c_str());
            return 2;
        } else {
            libraries.push_back(argument);
        }
    }
    if (libraries.empty() || (wait && (libraries.size() != 1 || asJson)) || (timeout && !wait)) {
        std::fprintf(err_, "Usage: tolvane status [--json] LIBRARY.fcpbundle...\n"
                           "       tolvane status --wait [--timeout SECONDS] LIBRARY.fcpbundle\n");
        return 2;
    }
    if (wait)
        return waitUntilFree(libraries.front(), timeout);
    return CommandProcess::run([&] { return report(libraries, asJson); });
}

int StatusCommand::report(const std::vector<std::string>& libraries, bool asJson)
{
    const auto openInEditorHere = FCPRecentLibraries::readFCPActiveLibraryURLs(FCPRecentLibraries::fcpPreferencesPath());
    std::vector<LibraryStatus> statuses;
    int exitStatus = 0;
    for (const auto& argument : libraries) {
        auto path = LibraryArgument::resolve(argument);
        if (path.ok()) {
            statuses.push_back(statusOf(path.value(), openInEditorHere));
        } else {
            std::fprintf(err_, "tolvane status: %s\n", path.error().c_str());
            exitStatus = 1;
        }
    }

    if (asJson) {
        std::vector<std::string> elements;
        for (const auto& status : statuses)
            elements.push_back(json(status));
        std::fputs(Json::array(elements).c_str(), out_);
    } else {
        for (const auto& status : statuses)
            std::fprintf(out_, "%s: %s\n", status.path.c_str(), describe(status).c_str());
    }
    return exitStatus;
}

int StatusCommand::waitUntilFree(const std::string& argument, std::optional<double> timeout)
{
    auto path = LibraryArgument::resolve(argument);
    if (!path.ok()) {
        std::fprintf(err_, "tolvane status: %s\n", path.error().c_str());
        return 1;
    }
    const fs::path library = path.value();
    int argc = 1;
    char name[] = "tolvane";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    MainQueue::install(std::make_shared<QtMainQueue>());

    std::optional<FreeWatch::Outcome> outcome;
    auto watch = FreeWatch::watch(library).observeValues([&](const FreeWatch::Outcome& answer) {
        outcome = answer;
        QCoreApplication::exit();
    });
    if (!outcome) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(); });
        // A timer holds at most some 24 days; a longer timeout waits as long as it takes.
        if (timeout && *timeout * 1000 < std::numeric_limits<int>::max())
            deadline.start(std::chrono::milliseconds(static_cast<int>(*timeout * 1000)));
        QCoreApplication::exec();
    }
    watch.dispose();
    if (!outcome) {
        std::fprintf(err_, "tolvane status: %s is still not free\n", library.c_str());
        return kTimedOut;
    }
    if (*outcome == FreeWatch::Outcome::Gone) {
        std::fprintf(err_, "tolvane status: %s was renamed, moved or removed while waiting\n", library.c_str());
        return 1;
    }
    std::fprintf(out_, "%s: free\n", library.c_str());
    return 0;
}

} // namespace tolvane
