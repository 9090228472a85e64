#include "base/Localized.h"
#include "support/FileText.h"
#include "ui/NamedImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

using namespace tolvane;

namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(TOLVANE_SOURCE_DIR) / "src";

std::string allSources()
{
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
            text += test::readFile(entry.path()) + "\n";
    }
    return text;
}

std::set<std::string> matches(const std::string& text, const std::regex& pattern, int group = 1)
{
    std::set<std::string> found;
    for (std::sregex_iterator match(text.begin(), text.end(), pattern), end; match != end; ++match)
        found.insert((*match)[group].str());
    return found;
}

// The string literals inside the parentheses that open at `from`.
std::set<std::string> literalsInArguments(const std::string& text, std::size_t from)
{
    int depth = 0;
    std::size_t end = from;
    for (; end < text.size(); ++end) {
        if (text[end] == '(')
            ++depth;
        else if (text[end] == ')' && --depth == 0)
            break;
    }
    static const std::regex literal(R"re("([^"\\]*)")re");
    return matches(text.substr(from, end - from), literal);
}

} // namespace

// Keys are "family.name" literals; the families are those of the direct
// look-ups and of the table, so a key passed through a helper counts too.
TEST(ResourceNamesTest, EveryTextKeyInTheCodeIsInTheStringTable)
{
    const std::string sources = allSources();
    std::set<std::string> families =
        matches(sources, std::regex(R"re(Localized::(?:text|format)\(\s*"([a-z][A-Za-z0-9]*)\.)re"));
    ASSERT_GT(families.size(), 5u);
    const auto table = Localized::parseTable(test::readFile(fs::path(TOLVANE_SOURCE_DIR) / "resources/Localizable/en.strings"));
    for (const auto& [key, value] : table)
        families.insert(key.substr(0, key.find('.')));

    // A plural's key names its forms: "key.one", "key.other", ...; English has "other" for every one.
    const auto plurals = matches(sources, std::regex(R"re(Localized::plural\(\s*"([^"]+)")re"));
    std::size_t checked = 0;
    for (const auto& key : matches(sources, std::regex(R"re("([a-z][A-Za-z0-9]*(?:\.[a-z][A-Za-z0-9]*)+)")re"))) {
        if (!families.contains(key.substr(0, key.find('.'))))
            continue;
        ++checked;
        const std::string entry = plurals.contains(key) ? key + ".other" : key;
        // A missing key comes back as itself.
        EXPECT_NE(Localized::text(entry), entry) << entry << " is not in the string table";
    }
    EXPECT_GT(checked, 40u);
}

TEST(ResourceNamesTest, EveryImageNameInTheCodeIsAnImageOfTheResources)
{
    const std::string sources = allSources();
    std::set<std::string> names;
    const std::regex call(R"re(\b(?:ImageView|ImageButton|setImageName|createButtonWithNamed|setImage|NamedImage::\w+)\s*\()re");
    for (std::sregex_iterator match(sources.begin(), sources.end(), call), end; match != end; ++match)
        names.merge(literalsInArguments(sources, std::size_t(match->position() + match->length() - 1)));
    names.merge(matches(sources, std::regex(R"re(\bk\w*(?:Image|IconName)\w*\s*=\s*"([^"]+)")re")));
    EXPECT_GT(names.size(), 15u);
    for (const auto& name : names) {
        // A text given beside the image (a button's accessible name) is the string table's.
        if (Localized::text(name) != name)
            continue;
        EXPECT_TRUE(fs::exists(fs::path(TOLVANE_SOURCE_DIR) / "resources/images" / (name + ".svg")))
            << name << " is not under resources/images";
        EXPECT_TRUE(NamedImage::exists(name)) << name << " is not compiled in";
    }
}
