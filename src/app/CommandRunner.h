#pragma once

#include "app/SingleInstance.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The entry route of every start: parses the command line, answers --help,
// --version and mistakes (exit status 2), and runs the command or opens the
// libraries it names. Whatever may touch a library's file system, its path
// included, runs in a child process (CommandProcess) so that Ctrl-C and
// SIGTERM end the command at once; the checks made here go by name only.
class CommandRunner {
public:
    static constexpr int kUsageError = 2;

    explicit CommandRunner(std::vector<std::string> arguments);

    // The exit status when the arguments were handled here; nothing when they
    // ask for the tray application, with `applicationRequest`.
    std::optional<int> run();

    const SingleInstance::Request& applicationRequest() const { return request_; }

private:
    std::optional<int> openLibraries();

    std::vector<std::string> arguments_;
    SingleInstance::Request request_;
};

} // namespace tolvane
