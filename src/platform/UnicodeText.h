#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Unicode text operations that need the character tables, on UTF-8 strings.
class UnicodeText {
public:
    // False for malformed sequences, overlong forms and encoded surrogates.
    static bool isValidUtf8(std::string_view text);
    // The text, with every malformed sequence replaced by U+FFFD.
    static std::string validUtf8(std::string_view text);

    // The first character of each word in title case and every other in lower
    // case; words are separated by white space only ('jane DOE' -> 'Jane Doe').
    // Expects valid UTF-8.
    static std::string capitalized(std::string_view text);
};

} // namespace tolvane
