#pragma once

#include <string>
#include <vector>

namespace tolvane {

// `tolvane recents [--json] [--watch]`: the recent list as the tray shows it,
// from the top, with each library's state and folder.
class RecentsCommand {
public:
    explicit RecentsCommand(std::vector<std::string> options);
    int run();

private:
    std::vector<std::string> options_;
};

} // namespace tolvane
