/*
 * Checks that Json::quoted wraps text in double quotes and escapes it into valid JSON, and that
 * quotedOrNull writes a bare null for an empty optional.
 */
#include "base/Json.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Json, QuotesEveryStringAsValidJson)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"Library.fcpbundle", R"("Library.fcpbundle")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\path)", R"("C:\\path")"},
        {"a\nb\rc\td\b\f", R"("a\nb\rc\td\b\f")"},
        {std::string("nul\0unit\x1f" "del\x7f", 13), R"("nul\u0000unit\u001fdel\u007f")"},
        {"Éric – 編集 🎬", "\"Éric – 編集 🎬\""},
        {"Lat\xE9n", R"("Lat\ufffdn")"},                 // Latin-1 byte
        {"\xC0\xAF", R"("\ufffd\ufffd")"},               // overlong
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},      // surrogate
        {"cut\xE2\x82", R"("cut\ufffd\ufffd")"},          // cut short
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
    };
    // Streaming the input makes a failure show which case broke.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Json::quoted(text), expected) << text;
}

TEST(Json, NothingIsNull)
{
    EXPECT_EQ(Json::quotedOrNull(std::optional<std::string>()), "null");
    EXPECT_EQ(Json::quotedOrNull(std::optional<std::string>("x")), R"("x")");
}

} // namespace
} // namespace tolvane
