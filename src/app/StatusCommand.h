#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tolvane {

// `tolvane status [--json] LIB…`: the open state, owner, event count and copy
// mark of each library, for people or, with --json, for other programs.
class StatusCommand {
public:
    explicit StatusCommand(std::vector<std::string> arguments, std::FILE* out = stdout, std::FILE* err = stderr);

    // 0 when every library could be looked at, 1 when some path was no
    // library, 2 for arguments that make no sense.
    int run();

private:
    std::vector<std::string> arguments_;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace tolvane
