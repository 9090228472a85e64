#include "app/StatusCommand.h"

#include "base/Json.h"
#include "library/probe/LibraryBundle.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sys/stat.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

struct LibraryStatus {
    fs::path path;
    LibraryOpenState state = LibraryOpenState::Closed;
    LockOwner owner;
    int events = 0;
    bool isCopy = false;
};

bool hasLibraryExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "." + std::string(LibraryBundle::kPathExtension);
}

// The absolute path without "." or ".." parts or a trailing slash; links stay as given.
fs::path normalized(const std::string& argument)
{
    std::error_code error;
    fs::path path = fs::absolute(argument, error).lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

LibraryStatus statusOf(const fs::path& path)
{
    LibraryStatus status{path};
    status.state = LibraryBundle::libraryOpenState(path);
    // Owner files outlive a clean close; they name a holder only while the library may be held.
    if (status.state != LibraryOpenState::Closed)
        status.owner = LibraryBundle::readLockInfo(path);
    status.events = LibraryBundle::numEvents(path);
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
    if (status.owner.openBy)
        text += " by " + *status.owner.openBy;
    if (status.owner.openOn)
        text += " on " + *status.owner.openOn;
    text += ", " + std::to_string(status.events) + (status.events == 1 ? " event" : " events");
    if (status.isCopy)
        text += ", temporary copy";
    return text;
}

std::string json(const LibraryStatus& status)
{
    return "{\"path\": " + Json::quoted(status.path.string()) + ", \"state\": "
           + Json::quoted(toString(status.state)) + ", \"openBy\": " + Json::quotedOrNull(status.owner.openBy)
           + ", \"openOn\": " + Json::quotedOrNull(status.owner.openOn)
           + ", \"events\": " + std::to_string(status.events)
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

    std::vector<LibraryStatus> statuses;
    int exitStatus = 0;
    for (const auto& argument : libraries) {
        const fs::path path = normalized(argument);
        struct stat item {};
        if (::stat(path.c_str(), &item) != 0) {
            std::fprintf(err_, "tolvane status: %s: no such library\n", argument.c_str());
            exitStatus = 1;
        } else if (!S_ISDIR(item.st_mode) || !hasLibraryExtension(path)) {
            std::fprintf(err_, "tolvane status: %s: not a Final Cut Pro library (a folder named *.%s)\n",
                         argument.c_str(), std::string(LibraryBundle::kPathExtension).c_str());
            exitStatus = 1;
        } else {
            statuses.push_back(statusOf(path));
        }
    }

    if (asJson) {
        std::fputs("[", out_);
        for (std::size_t i = 0; i < statuses.size(); ++i)
            std::fprintf(out_, "%s\n  %s", i == 0 ? "" : ",", json(statuses[i]).c_str());
        std::fputs(statuses.empty() ? "]\n" : "\n]\n", out_);
    } else {
        for (const auto& status : statuses)
            std::fprintf(out_, "%s: %s\n", status.path.c_str(), describe(status).c_str());
    }
    return exitStatus;
}

} // namespace tolvane
