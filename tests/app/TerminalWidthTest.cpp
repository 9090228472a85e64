#include "app/TerminalWidth.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(TerminalWidth, WideCharactersTakeTwoColumns)
{
    EXPECT_EQ(TerminalWidth::columns("status"), 6u);
    EXPECT_EQ(TerminalWidth::columns("Zustand öffnen"), 14u);
    EXPECT_EQ(TerminalWidth::columns("使い方: x"), 9u);
}

TEST(TerminalWidth, LongLinesBreakWhereALineMayAndGoOnUnderTheirText)
{
    const struct {
        const char* text;
        std::size_t width;
        const char* wrapped;
    } cases[] = {
        {"short enough\n\nkept", 20, "short enough\n\nkept"},
        {"one two three four", 9, "one two\nthree\nfour"},
        // An option's description goes on under itself, never among the names.
        {"  --json  Prints a JSON array.", 21, "  --json  Prints a\n          JSON array."},
        {"  -o, --option-name  x", 10, "  -o, --option-name  x"},
        // A word longer than the line stays whole, and the line goes on after it.
        {"a /very/long/path b", 8, "a\n/very/long/path\nb"},
        // Between wide characters, but no line starts with a closing mark or
        // ends with an opening one.
        {"ライブラリ、開く", 10, "ライブラ\nリ、開く"},
        {"あいう「え」", 8, "あいう\n「え」"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalWidth::wrapped(c.text, c.width), c.wrapped) << c.text;
}

TEST(TerminalWidth, ParagraphsAreJoinedButNotIndentedOrSeparatedLines)
{
    EXPECT_EQ(TerminalWidth::reflowed("one\ntwo\n\nthree\n  four\nfive"), "one two\n\nthree\n  four\nfive");
    EXPECT_EQ(TerminalWidth::reflowed("いつから\n使用しているか、\nsize"), "いつから使用しているか、size");
}
