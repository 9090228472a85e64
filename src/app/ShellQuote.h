#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Words that a person can paste into a shell and get back byte for byte.
class ShellQuote {
public:
    // 'text', with each ' written '\''; a word that would start with "-" is
    // written "./-…" when relative, so no command takes it for an option. Text
    // with control characters or bytes that are no UTF-8 becomes $'…' with
    // escapes (bash, zsh, ksh), so that the terminal shows nothing raw.
    static std::string quoted(std::string_view text);
};

} // namespace tolvane
