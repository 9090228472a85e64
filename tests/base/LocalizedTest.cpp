// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Localized.h"
#include "base/SystemLog.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvane;

// Sequential %@ takes arguments in order, %n$@ picks the n-th, %% is a literal percent, a missing
// argument becomes empty, and a lone trailing % is kept; 1.25 under %.1f gives 1.2 because printf
// rounds the exact tie to even.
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
    // Block and line comments are skipped, \" and \n are decoded, and the malformed line is
    // skipped without ending the parse, so the six text lines yield three entries in file order.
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
    // Both lookups ran, yet only one log line may name the key.
    int mentions = 0;
    for (const auto& line : log.lines())
        mentions += line.find("no.such.key") != std::string::npos;
    EXPECT_EQ(mentions, 1);
}

// Arguments are LANGUAGE, LC_ALL, LC_MESSAGES and LANG; LC_ALL beats LC_MESSAGES beats LANG,
// LANGUAGE entries come first, encoding and @modifier are stripped, each region is followed by its
// bare language, and en ends every list.
TEST(Localized, PrefersLanguagesAsGettextDoes)
{
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", {"pt_BR", "pt", "en"}},
        {"ja:de_AT", nullptr, nullptr, "fr_FR.UTF-8", {"ja", "de_AT", "de", "fr_FR", "fr", "en"}},
        {nullptr, "es_ES.UTF-8@euro", "de_DE.UTF-8", "fr_FR.UTF-8", {"es_ES", "es", "en"}},
        {nullptr, nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", {"de_DE", "de", "en"}},
        // A C locale means untranslated messages, whatever LANGUAGE says.
        {"de", "C", nullptr, nullptr, {"en"}},
        {"de", nullptr, nullptr, "C.UTF-8", {"en"}},
        {nullptr, nullptr, nullptr, nullptr, {"en"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Localized::preferredLanguages(c.language, c.all, c.messages, c.lang), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(Localized, ReadsTheUsersTableAtRunTimeWithRegionsAndPluralsOverEnglish)
{
    test::TemporaryDirectory tables;
    std::ofstream(tables.path() / "pt.strings") << "\"menu.quit\" = \"Sair do Tolvane\";\n"
                                                   "\"global.cancel\" = \"Cancelar\";\n"
                                                   "\"test.files.one\" = \"%d ficheiro\";\n"
                                                   "\"test.files.other\" = \"%d ficheiros\";\n";
    std::ofstream(tables.path() / "pt_BR.strings") << "\"test.files.one\" = \"%d arquivo\";\n"
                                                      "\"test.files.other\" = \"%d arquivos\";\n";
    std::ofstream(tables.path() / "ja.strings") << "\"test.files.other\" = \"%d 個のファイル\";\n";
    // Tables are read from the temporary folder, and the other locale variables are cleared so
    // LANG alone decides the language.
    test::ScopedEnvironment folder("TOLVANE_STRINGS_DIR", tables.path().c_str());
    test::ScopedEnvironment language("LANGUAGE", nullptr);
    test::ScopedEnvironment all("LC_ALL", nullptr);
    test::ScopedEnvironment messages("LC_MESSAGES", nullptr);
    {
        test::ScopedEnvironment lang("LANG", "pt_BR.UTF-8");
        // The language and tables are taken when reloading, so each change of LANG needs a reload
        // to show.
        Localized::reload();
        EXPECT_EQ(Localized::language(), "pt_BR");
        EXPECT_EQ(Localized::text("menu.quit"), "Sair do Tolvane");
        // What no table says is English.
        EXPECT_EQ(Localized::text("menu.about"), "About Tolvane");
        // In pt_BR the count 0 takes the .one form, and the pt_BR entries win over the pt ones.
        EXPECT_EQ(Localized::plural("test.files", 0), "0 arquivo");
        EXPECT_EQ(Localized::plural("test.files", 2), "2 arquivos");
    }
    {
        test::ScopedEnvironment lang("LANG", "ja_JP.UTF-8");
        Localized::reload();
        // The ja table has only the .other form, so it serves the count 1; menu.quit is missing
        // from ja and falls back to English, not to another table.
        EXPECT_EQ(Localized::plural("test.files", 1), "1 個のファイル");
        EXPECT_EQ(Localized::text("menu.quit"), "Quit Tolvane");
    }
    {
        test::ScopedEnvironment lang("LANG", "sv_SE.UTF-8");
        Localized::reload();
        // No table exists for sv, so the language is en.
        EXPECT_EQ(Localized::language(), "en");
        EXPECT_EQ(Localized::text("global.cancel"), "Cancel");
    }
    // By now every ScopedEnvironment has restored its variable, so this reload returns Localized
    // to the process's own environment for later tests.
    Localized::reload();
}
