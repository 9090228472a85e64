/*
 * Tests UnicodeText's capitalization, its UTF-8 check and its repair of invalid UTF-8. capitalized
 * starts a new word only after white space and lowercases the rest of each word. validUtf8 is
 * checked to leave valid text unchanged, replace a Latin-1 byte with U+FFFD, and always yield text
 * that isValidUtf8 accepts.
 */
#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(UnicodeText, CapitalizesEachWordSeparatedByWhiteSpace)
{
    // Hyphens and apostrophes do not start a word, double spaces and tabs are kept, and a word
    // starting with a digit stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"jane DOE", "Jane Doe"},
        {"jane", "Jane"},
        {"", ""},
        {"ÉRIC  dupont", "Éric  Dupont"},
        {"jean-luc o'neil", "Jean-luc O'neil"},
        {"ǆemal", "ǅemal"},  // title case, not upper case
        {"2nd\tuser", "2nd\tUser"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UnicodeText::capitalized(text), expected) << text;
}

TEST(UnicodeText, RejectsEverythingThatIsNotUtf8)
{
    // The empty string counts as valid.
    EXPECT_TRUE(UnicodeText::isValidUtf8(""));
    EXPECT_TRUE(UnicodeText::isValidUtf8("Jörg, mac\xE2\x80\xA8"));
    EXPECT_FALSE(UnicodeText::isValidUtf8("J\xF6rg"));          // Latin-1
    EXPECT_FALSE(UnicodeText::isValidUtf8("\xC0\xAF"));         // overlong '/'
    EXPECT_FALSE(UnicodeText::isValidUtf8("\xED\xA0\x80"));     // a surrogate
    EXPECT_FALSE(UnicodeText::isValidUtf8("jane\xE2\x80"));     // cut short
    EXPECT_FALSE(UnicodeText::isValidUtf8(std::string("\xFF\xFEj\0", 4)));  // UTF-16
}

TEST(UnicodeText, ReplacesWhatIsNotUtf8)
{
    EXPECT_EQ(UnicodeText::validUtf8("Jörg 😀"), "Jörg 😀");
    EXPECT_EQ(UnicodeText::validUtf8("J\xF6rg"), "J\uFFFDrg");
    // For these inputs the test fixes only that the result is valid and contains at least one
    // U+FFFD, not how many.
    for (std::string text : {"\xED\xA0\x80x", "jane\xE2\x80", "\xC0\xAF/"}) {
        const auto valid = UnicodeText::validUtf8(text);
        EXPECT_TRUE(UnicodeText::isValidUtf8(valid)) << text;
        EXPECT_NE(valid.find("\uFFFD"), std::string::npos) << text;
    }
}

} // namespace
} // namespace tolvane
