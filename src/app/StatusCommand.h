#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// `tolvane status [--json] LIB…`: the open state, owner, event count and copy
// mark of each library, for people or, with --json, for other programs.
// `tolvane status --wait [--timeout SECONDS] LIB` waits until the library is free.
class StatusCommand {
public:
    explicit StatusCommand(std::vector<std::string> arguments, std::FILE* out = stdout, std::FILE* err = stderr);

    // 0 when every library could be looked at, 1 when some path was no
    // library, 2 for arguments that make no sense. With --wait: 0 once the
    // library is free, 4 when the timeout passed first, 1 when it went away.
    // Ctrl-C ends it at once, also while a share keeps it waiting (CommandProcess).
    int run();

    static constexpr int kTimedOut = 4;

private:
    int report(const std::vector<std::string>& libraries, bool asJson);
    int waitUntilFree(const std::string& argument, std::optional<double> timeout);

    std::vector<std::string> arguments_;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace tolvane
