#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

// How many columns of a terminal a UTF-8 text takes: two for each wide (East
// Asian) character, so that translated texts still line up.
class TerminalWidth {
public:
    static std::size_t columns(std::string_view text);
};

} // namespace tolvane
