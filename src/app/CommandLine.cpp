#include "app/CommandLine.h"

#include "app/StatusCommand.h"

#include <cstdio>

namespace tolvane {

namespace {

void printHelp()
{
    std::printf("Usage: tolvane [--version] [--help]\n"
                "       tolvane status [--json] LIBRARY.fcpbundle...\n\n"
                "Tolvane governs how Final Cut Pro libraries are opened.\n");
}

} // namespace

CommandLine::CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

std::optional<int> CommandLine::run()
{
    if (!arguments_.empty() && arguments_.front() == "status")
        return StatusCommand({arguments_.begin() + 1, arguments_.end()}).run();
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
    return std::nullopt;
}

} // namespace tolvane
