#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// How many columns of a terminal a UTF-8 text takes: two for each wide (East
// Asian) character, so that translated texts still line up.
class TerminalWidth {
public:
    static std::size_t columns(std::string_view text);

    // `text` with each line longer than `width` columns broken where a line may
    // break: at a space, or beside a wide character (not before closing or after
    // opening punctuation). A line that starts with spaces goes on under the text
    // after its first gap of two spaces, as an option's description does; any
    // other under its own start. A word longer than a line stays whole.
    static std::string wrapped(std::string_view text, std::size_t width);

    // `text` with the lines of each paragraph (lines that neither are empty nor
    // start with a space) joined into one, to be wrapped anew: with a space,
    // unless a wide character meets the join.
    static std::string reflowed(std::string_view text);
};

} // namespace tolvane
