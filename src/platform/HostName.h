#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The name of the machine the process runs on, as other machines see it in
// the owner files of libraries.
class HostName {
public:
    // The system's host name; empty when it has none.
    static std::string current();

    // Whether two host names name one machine: case aside, without the
    // ".local" that Bonjour names carry, and without the domain when one of
    // the two has none.
    static bool sameMachine(std::string_view first, std::string_view second);
};

} // namespace tolvane
