#pragma once

#include "app/SingleInstance.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// The command-line front end. Answers sub-commands that need no window and
// tells the caller whether the tray application should start instead.
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> arguments);

    // The exit status when the command was handled here; nothing when the
    // arguments ask for the application itself.
    std::optional<int> run();

    // What the application is asked to do when `run` handed over to it.
    const SingleInstance::Request& applicationRequest() const { return request_; }

private:
    std::vector<std::string> arguments_;
    SingleInstance::Request request_;
};

} // namespace tolvane
