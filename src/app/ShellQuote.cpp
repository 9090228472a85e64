/*
 * Turns arbitrary byte strings into shell words. Text that is valid UTF-8 without control bytes is
 * put in plain single quotes; anything else becomes an ANSI-C $'…' word.
 */
#include "app/ShellQuote.h"

#include "platform/UnicodeText.h"

#include <cstdio>

namespace tolvane {

namespace {

bool isControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7f;
}

std::string escaped(std::string_view text)
{
    std::string word = "$'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\'': word += "\\'"; break;
        case '\\': word += "\\\\"; break;
        case '\n': word += "\\n"; break;
        case '\t': word += "\\t"; break;
        default:
            if (isControl(byte) || byte >= 0x80) {
                char hex[5];
                // hex holds a backslash, an x, two digits and the terminating zero; the byte 0xC3,
                // for example, becomes \xC3.
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                word += hex;
            } else {
                word += c;
            }
        }
    }
    return word + "'";
}

} // namespace

std::string ShellQuote::quoted(std::string_view text)
{
    std::string prefixed;
    // For example, "-rf" becomes './-rf', which still names the same file.
    if (text.starts_with('-')) {
        prefixed = "./" + std::string(text);
        text = prefixed;
    }
    bool plain = UnicodeText::isValidUtf8(text);
    for (const char c : text)
        plain = plain && !isControl(static_cast<unsigned char>(c));
    if (!plain)
        return escaped(text);
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

} // namespace tolvane
