#pragma once

namespace tolvane {

// The error type of a signal that cannot fail. It has no values to construct
// in practice; it exists so that such signals share the one Signal template.
struct Never {
    bool operator==(const Never&) const = default;
};

} // namespace tolvane
