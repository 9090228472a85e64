#include "app/StatusCommand.h"

#include "app/HolderText.h"
#include "app/LibraryArgument.h"
#include "base/Json.h"
#include "files/FileUtilities.h"
#include "probe/LibraryBundle.h"
#include "probe/LibraryHolder.h"
#include "recents/FCPRecentLibraries.h"

#include <condition_variable>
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
    std::vector<std::string> libraries;
    bool optionsEnded = false;
    for (const auto& argument : arguments_) {
        if (!optionsEnded && argument == "--json") {
            asJson = true;
        } else if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(err_, "tolvane status: unknown option %s\n", argument.c_str());
            return 2;
        } else {
            libraries.push_back(argument);
        }
    }
    if (libraries.empty()) {
        std::fprintf(err_, "Usage: tolvane status [--json] LIBRARY.fcpbundle...\n");
        return 2;
    }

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

} // namespace tolvane
