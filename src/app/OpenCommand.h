#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// `tolvane LIB…`: opens libraries the way the file manager does. A free
// library goes to Final Cut Pro; for one that needs the user the command
// says who holds it and how to get a copy when there is no desktop, or shows
// the library dialog on one.
class OpenCommand {
public:
    enum ExitStatus { HandedOver = 0, Failed = 1, NeedsUser = 3 };

    OpenCommand(std::vector<std::string> libraries, bool noGui);
    // On a desktop, unless told otherwise, the library dialog for each library
    // that needs the user; on a terminal a report. Resolves the paths itself,
    // so it runs in a CommandProcess child, as any look at a share must.
    int run();

private:
    // `status` is Failed when some argument was no library.
    int openOnTerminal(const std::vector<std::filesystem::path>& paths, int status);
    std::vector<std::filesystem::path> resolvedLibraries(int& status) const;

    std::vector<std::string> libraries_;
    bool noGui_;
};

} // namespace tolvane
