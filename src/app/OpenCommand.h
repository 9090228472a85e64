#pragma once

#include <string>
#include <vector>

namespace tolvane {

// `tolvane LIB…`: opens libraries the way the file manager does. A free
// library goes to Final Cut Pro; for one that needs the user the command
// says who holds it and how to get a copy, since it has no dialog to show.
class OpenCommand {
public:
    enum ExitStatus { HandedOver = 0, Failed = 1, NeedsUser = 3 };

    explicit OpenCommand(std::vector<std::string> libraries);
    int run();

private:
    std::vector<std::string> libraries_;
};

} // namespace tolvane
