#pragma once

#include <optional>
#include <string>

namespace tolvane {

// Who holds a library open and on which machine, as far as its owner files
// tell; both absent when nothing could be read.
struct LockOwner {
    std::optional<std::string> openBy;
    std::optional<std::string> openOn;

    bool operator==(const LockOwner&) const = default;
};

} // namespace tolvane
