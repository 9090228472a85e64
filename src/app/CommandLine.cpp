/*
 * Routes the tolvane command line. A first word naming a sub-command runs it with the remaining
 * arguments; otherwise --uninstall-user-files alone, --version or --help anywhere answer at once.
 * Arguments that look like libraries go to a running instance if one takes them, else are opened
 * on the desktop or in the terminal. With no arguments or with --background alone, run returns no
 * exit status and leaves request_ for the caller to start the application; anything else is an
 * unknown option with status 2.
 */
#include "app/CommandLine.h"

#include "app/CopyCommand.h"
#include "app/DesktopRoute.h"
#include "app/OpenCommand.h"
#include "app/RecentsCommand.h"
#include "app/SettingsCommand.h"
#include "app/SettingsSetCommand.h"
#include "app/StatusCommand.h"
#include "app/UninstallUserFilesCommand.h"
#include "base/SystemLog.h"

#include <array>
#include <filesystem>
#include <cstdio>
#include <string_view>

namespace tolvane {

namespace {

using Arguments = std::vector<std::string>;

// The sub-commands, by their first word. Each row is a usage line, a short
// description for the help text and the command itself.
struct SubCommand {
    std::string_view name;
    std::string_view usage;
    std::string_view description;
    // Takes the arguments after the first word and returns the process exit status.
    int (*run)(Arguments);
};

// Matching is by exact first word; the order only sets the order of the help listing.
const std::array subCommands{
    SubCommand{"copy", "copy LIBRARY.fcpbundle [--to original|videos|DIR] [--no-watch]",
               "make a temporary copy, open it in Final Cut Pro and delete it\nonce Final Cut Pro has closed it",
               [](Arguments options) { return CopyCommand(std::move(options)).run(); }},
    SubCommand{"status", "status [--json] LIBRARY.fcpbundle...\n       tolvane status --wait [--timeout SECONDS] LIBRARY.fcpbundle",
               "the state, holder, event count and copy mark of libraries; --wait\n"
               "waits until the library is free (0), or the timeout passes (4)",
               [](Arguments options) { return StatusCommand(std::move(options)).run(); }},
    SubCommand{"settings", "settings [set KEY VALUE | set destination custom DIR]",
               "list the preferences, or change one as the options menu does",
               [](Arguments options) {
                   // "settings set ..." reaches SettingsSetCommand without the word "set";
                   // anything else lists preferences.
                   if (!options.empty() && options.front() == "set")
                       return SettingsSetCommand({options.begin() + 1, options.end()}).run();
                   return SettingsCommand(std::move(options)).run();
               }},
    SubCommand{"recents", "recents [--json] [--watch]",
               "the recent libraries, newest first, with their state; --watch prints\n"
               "again whenever the list or a state changes",
               [](Arguments options) { return RecentsCommand(std::move(options)).run(); }},
};

void printHelp()
{
    std::printf("Usage: tolvane [--background]\n"
                "       tolvane [--version] [--help]\n"
                "       tolvane [--no-gui] LIBRARY.fcpbundle...\n");
    for (const auto& command : subCommands)
        std::printf("       tolvane %s\n", std::string(command.usage).c_str());
    std::printf("\nTolvane governs how Final Cut Pro libraries are opened.\n\n"
                "  (none)      start the tray application, or show its window if it runs\n"
                "  --background  start it without showing anything (used at login)\n"
                "  LIBRARY...  open libraries as the file manager does: a free library goes\n"
                "              straight to Final Cut Pro; a held one brings up the library\n"
                "              dialog on a desktop, or without one (or with --no-gui) Tolvane\n"
                "              says who holds it (exit status 3)\n");
    for (const auto& command : subCommands) {
        std::string description(command.description);
        // Each newline gains 13 spaces so continuation lines align under the description column
        // (two spaces, ten for the name, one more); adding 14 steps past the inserted text.
        for (std::size_t at = 0; (at = description.find('\n', at)) != std::string::npos; at += 14)
            description.replace(at, 1, "\n             ");
        std::printf("  %-10s %s\n", std::string(command.name).c_str(), description.c_str());
    }
}

} // namespace

CommandLine::CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

std::optional<int> CommandLine::run()
{
    takeVerboseArgument(arguments_);
    if (!arguments_.empty()) {
        for (const auto& command : subCommands) {
            if (arguments_.front() == command.name)
                return command.run({arguments_.begin() + 1, arguments_.end()});
        }
    }
    // Only when it is the sole argument; combined with anything else it is an unknown option.
    if (arguments_.size() == 1 && arguments_.front() == "--uninstall-user-files")
        return UninstallUserFilesCommand().run();
    // --version or --help anywhere wins over libraries and other options.
    for (const auto& argument : arguments_) {
        if (argument == "--version") {
            std::printf("tolvane %s\n", TOLVANE_VERSION);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        }
    }
    // Libraries, with or without --no-gui anywhere among them.
    std::vector<std::string> libraries;
    bool noGui = false;
    for (const auto& argument : arguments_) {
        if (argument == "--no-gui")
            noGui = true;
        else
            libraries.push_back(argument);
    }
    // A first argument starting with '-' means no library list, so e.g. "tolvane --foo lib" or
    // "--background" alone fall to the checks below.
    if (!libraries.empty() && !libraries.front().starts_with('-')) {
        if (noGui)
            return OpenCommand(libraries).run();
        request_ = {SingleInstance::Request::Kind::Open, {}};
        for (const auto& library : libraries)
            request_.paths.push_back(std::filesystem::absolute(library).lexically_normal().string());
        // A running application takes the libraries, whatever terminal this is.
        if (SingleInstance().forward(request_))
            return 0;
        // With a display the desktop route is tried; without one the terminal open reports who
        // holds a library.
        if (DesktopRoute::displayAvailable())
            return OpenCommand(libraries).runOnDesktop();
        return OpenCommand(libraries).run();
    }
    if (arguments_.empty()) {
        request_ = {SingleInstance::Request::Kind::Show, {}};
        // No exit status: the caller starts or shows the application with request_.
        return std::nullopt;
    }
    if (arguments_.size() == 1 && arguments_.front() == "--background") {
        request_ = {SingleInstance::Request::Kind::Start, {}};
        return std::nullopt;
    }
    // Status 2 marks a usage error, distinct from 0, 1 and the held-library 3.
    std::fprintf(stderr, "tolvane: unknown option %s; try --help.\n", arguments_.front().c_str());
    return 2;
}

} // namespace tolvane
