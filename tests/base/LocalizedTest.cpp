#include "base/Localized.h"
#include "base/SystemLog.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Localized, SubstitutesSequentialAndPositionalArguments)
{
    struct Case {
        const char* pattern;
        std::vector<FormatArgument> arguments;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Open by %@ on %@", {"ann", "edit-3"}, "Open by ann on edit-3"},
        {"%2$@ holds %1$@", {"Lib", "ann"}, "ann holds Lib"},
        {"%d events, %lu bytes", {12, 4096ul}, "12 events, 4096 bytes"},
        {"100%% done", {}, "100% done"},
        {"%.1f GB", {1.25}, "1.2 GB"},
        {"missing %@ and %@", {"one"}, "missing one and "},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Localized::substitute(c.pattern, c.arguments), c.expected) << c.pattern;
}

TEST(Localized, ParsesStringTablesWithCommentsAndEscapes)
{
    auto entries = Localized::parseTable(R"(/* a comment */
"plain" = "Plain text";
// a line comment
"quoted" = "Say \"hi\"\nthen go";
broken entry;
"after" = "still read";
)");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].second, "Say \"hi\"\nthen go");
    EXPECT_EQ(entries[2].first, "after");
}

TEST(Localized, MissingKeyAnswersTheKeyAndIsLoggedOnce)
{
    ScopedLogCapture log;
    EXPECT_EQ(Localized::text("no.such.key"), "no.such.key");
    EXPECT_EQ(Localized::text("no.such.key"), "no.such.key");
    int mentions = 0;
    for (const auto& line : log.lines())
        mentions += line.find("no.such.key") != std::string::npos;
    EXPECT_EQ(mentions, 1);
}
