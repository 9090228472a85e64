#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Pieces of JSON text for output meant for other programs.
class Json {
public:
    // A JSON string literal of text, quotes included. Bytes that are not
    // UTF-8 (file names on Linux may be anything) become U+FFFD each, so the
    // result is always valid JSON.
    static std::string quoted(std::string_view text);
    // The literal, or null for nothing.
    static std::string quotedOrNull(const std::optional<std::string>& text);
    // An array of already encoded elements, one a line, with a final newline.
    static std::string array(const std::vector<std::string>& elements);
};

} // namespace tolvane
