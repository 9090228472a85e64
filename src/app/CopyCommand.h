#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tolvane {

// `tolvane copy LIB [--to original|videos|DIR] [--no-watch]`: makes a
// temporary copy of a library exactly as the library dialog does, with its
// progress on the terminal, hands it to Final Cut Pro, then stays and watches
// it as the deleter does until Final Cut Pro has opened and closed it again.
// Ctrl-C while copying cancels and removes the partial copy; while watching,
// it stops watching and leaves the copy.
class CopyCommand {
public:
    enum ExitStatus { Done = 0, Failed = 1, BadArguments = 2, Interrupted = 130 };

    explicit CopyCommand(std::vector<std::string> arguments, std::FILE* out = stdout, std::FILE* err = stderr);

    int run();

    static const char* usage();

private:
    std::vector<std::string> arguments_;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace tolvane
