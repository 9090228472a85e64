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

    explicit OpenCommand(std::vector<std::string> libraries);
    // On a terminal: a report for each library that needs the user. Ctrl-C
    // ends it at once, also while a share keeps it waiting (CommandProcess).
    int run();
    // On a desktop: the library dialog for each library that needs the user.
    // Ends with the route, even while a share keeps one of its threads.
    int runOnDesktop();

private:
    int openOnTerminal();
    std::vector<std::filesystem::path> resolvedLibraries(int& status) const;

    std::vector<std::string> libraries_;
};

} // namespace tolvane
