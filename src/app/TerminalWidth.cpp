/*
 * Measures and wraps text in terminal columns, where the code points that isWide picks take two
 * columns and all others one. Input is turned from UTF-8 into UCS-4 through QString, so each
 * element is one code point. wrapped splits the text at its newlines and wraps each line with a
 * hanging indent taken from bodyStart. reflowed joins consecutive unindented lines into
 * paragraphs. Lines may break at spaces or beside wide characters, subject to the punctuation
 * rules.
 */
#include "app/TerminalWidth.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace tolvane {

namespace {

using Text = std::u32string;

bool isWide(char32_t c)
{
    // Hangul, CJK, kana and the full-width forms.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
           || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
           || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The end is clamped to the text's size, so a range past its end counts only what is there.
std::size_t columnsOf(const Text& text, std::size_t from, std::size_t to)
{
    std::size_t columns = 0;
    for (std::size_t i = from; i < std::min(to, text.size()); ++i)
        columns += isWide(text[i]) ? 2 : 1;
    return columns;
}

// Punctuation that a line neither starts with (closing) nor ends with (opening).
constexpr std::u32string_view kClosing = U"、。，．！？：；）」』】〕・ー";
constexpr std::u32string_view kOpening = U"（「『【〔";

// i must be at least 1. A break may fall at the first space of a run, or between characters where
// either side is wide, but never before closing punctuation or after opening punctuation.
bool mayBreakBefore(const Text& line, std::size_t i)
{
    const char32_t before = line[i - 1], at = line[i];
    if (at == U' ')
        return before != U' ';
    return before != U' ' && (isWide(before) || isWide(at)) && kClosing.find(at) == std::u32string_view::npos
           && kOpening.find(before) == std::u32string_view::npos;
}

// Where the text of `line` starts: after its first gap of two spaces when it
// is indented, else after its own indentation.
std::size_t bodyStart(const Text& line)
{
    // For "  -v, --verbose  Show more", the indent is 2 and the body starts at "Show", so
    // continuation lines align under it. An unindented or all-space line gives its indentation, or
    // 0.
    const std::size_t indent = line.find_first_not_of(U' ');
    if (indent == 0 || indent == Text::npos)
        return indent == Text::npos ? 0 : indent;
    const std::size_t gap = line.find(U"  ", indent);
    const std::size_t body = gap == Text::npos ? Text::npos : line.find_first_not_of(U' ', gap);
    return body == Text::npos ? indent : body;
}

// The spaces at a break are dropped and the rest is prefixed with hanging spaces. When no break
// place exists, or only spaces follow, the line is left longer than width.
Text wrappedLine(Text line, std::size_t width)
{
    const std::size_t hanging = columnsOf(line, 0, bodyStart(line));
    std::size_t start = bodyStart(line);
    Text wrapped;
    while (columnsOf(line, 0, line.size()) > width) {
        // The last place to break that fits, else the first one after.
        std::size_t breakAt = Text::npos;
        // The search starts after the body start, so a line never breaks inside its indentation or
        // label; a word wider than width goes to the first break after it.
        std::size_t used = columnsOf(line, 0, start + 1); // the columns before line[i]
        for (std::size_t i = start + 1; i < line.size(); used += columnsOf(line, i, i + 1), ++i) {
            if (!mayBreakBefore(line, i))
                continue;
            if (used > width && breakAt != Text::npos)
                break;
            breakAt = i;
            if (used > width)
                break;
        }
        if (breakAt == Text::npos)
            break;
        const std::size_t next = line.find_first_not_of(U' ', breakAt);
        if (next == Text::npos)
            break;
        wrapped += line.substr(0, breakAt) + U'\n';
        line = Text(hanging, U' ') + line.substr(next);
        start = hanging;
    }
    return wrapped + line;
}

Text ucs4(std::string_view text)
{
    const auto codes = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    return Text(codes.begin(), codes.end());
}

std::string utf8(const Text& text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Calls each with every line and whether a newline ended it. "a\n" yields "a" (ended) then "" (not
// ended); empty text yields a single empty line.
template <typename Each>
void forEachLine(const Text& text, Each each)
{
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find(U'\n', from), text.size());
        each(text.substr(from, end - from), end < text.size());
        from = end + 1;
    }
}

} // namespace

std::size_t TerminalWidth::columns(std::string_view text)
{
    const Text codes = ucs4(text);
    return columnsOf(codes, 0, codes.size());
}

std::string TerminalWidth::wrapped(std::string_view text, std::size_t width)
{
    Text result;
    forEachLine(ucs4(text), [&](const Text& line, bool ended) {
        result += wrappedLine(line, width);
        if (ended)
            result += U'\n';
    });
    return utf8(result);
}

// Consecutive non-empty, unindented lines are joined with a space, or with none when either side
// is wide: "one\ntwo" becomes "one two". Indented or empty lines, and the text's last line, end a
// paragraph.
std::string TerminalWidth::reflowed(std::string_view text)
{
    Text result;
    bool inParagraph = false;
    forEachLine(ucs4(text), [&](const Text& line, bool ended) {
        const bool paragraph = !line.empty() && line.front() != U' ';
        if (inParagraph && paragraph) {
            // This character is always the newline, since inParagraph is set only after an ended,
            // non-empty line.
            result.pop_back(); // the line break
            if (!isWide(result.back()) && !isWide(line.front()))
                result += U' ';
        }
        result += line;
        if (ended)
            result += U'\n';
        inParagraph = paragraph && ended;
    });
    return utf8(result);
}

} // namespace tolvane
