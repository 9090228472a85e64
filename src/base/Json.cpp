#include "base/Json.h"

#include <cstdint>
#include <cstdio>

namespace tolvane {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t sequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    // The caller must pass non-empty text, because byte(0) is read without a check; later bytes
    // are bounds-checked by continuation. Leads 0x80 to 0xC1 and above 0xF4 fall through to 0.
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // No overlong forms, no surrogates.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // With 0xF0, a second byte below 0x90 would encode a code point that fits in three bytes;
        // with 0xF4, one above 0x8F would pass U+10FFFF.
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

std::string Json::quoted(std::string_view text)
{
    std::string result = "\"";
    result.reserve(text.size() + 2);
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            result += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        const char c = text[0];
        if (length > 1) {
            result.append(text.substr(0, length));
        } else if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (c == '\b') {
            result += "\\b";
        } else if (c == '\f') {
            result += "\\f";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            result += escape;
        } else {
            result += c;
        }
        text.remove_prefix(length);
    }
    return result + "\"";
}

std::string Json::quotedOrNull(const std::optional<std::string>& text)
{
    // Without a value this gives the bare keyword, unquoted.
    return text ? quoted(*text) : "null";
}

std::string Json::array(const std::vector<std::string>& elements)
{
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += (i == 0 ? "\n  " : ",\n  ") + elements[i];
    // For {"1","2"} this gives "[\n  1,\n  2\n]\n", and for no elements "[]\n".
    return text + (elements.empty() ? "]\n" : "\n]\n");
}

} // namespace tolvane
