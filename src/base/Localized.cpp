// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Localized.h"

#include "base/SystemLog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace tolvane {

namespace resources {
// Compiled-in pairs of a language name and the contents of its table; embeddedTable scans the
// first kLocalizableTableCount of them.
extern const std::pair<std::string_view, std::string_view> kLocalizableTables[];
extern const int kLocalizableTableCount;
} // namespace resources

namespace {

// This is a linear search. An unknown language gives an empty view, which parseTable turns into no
// entries.
std::string_view embeddedTable(std::string_view language)
{
    for (int i = 0; i < resources::kLocalizableTableCount; ++i) {
        if (resources::kLocalizableTables[i].first == language)
            return resources::kLocalizableTables[i].second;
    }
    return {};
}

// Where the tables are, most specific first.
std::vector<std::filesystem::path> tableFolders()
{
    std::vector<std::filesystem::path> folders;
    // The variable is used only when it is set and non-empty, and it is tried before the installed
    // and source folders.
    if (const char* chosen = std::getenv("TOLVANE_STRINGS_DIR"); chosen && *chosen)
        folders.emplace_back(chosen);
    std::error_code error;
    // On Linux this link names the running binary. Going two parents up from PREFIX/bin/tolvane
    // gives PREFIX. If /proc is missing, this folder is simply left out.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        folders.push_back(executable.parent_path().parent_path() / "share" / "tolvane" / "Localizable");
#ifdef TOLVANE_STRINGS_SOURCE_DIR
    folders.emplace_back(TOLVANE_STRINGS_SOURCE_DIR);
#endif
    return folders;
}

// The first folder in which "<language>.strings" opens wins, and the whole file is read as raw
// bytes.
std::optional<std::string> readTable(const std::vector<std::filesystem::path>& folders, const std::string& language)
{
    for (const auto& folder : folders) {
        std::ifstream in(folder / (language + ".strings"), std::ios::binary);
        if (in)
            return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return std::nullopt;
}

class Catalogue {
public:
    Catalogue() { load(); }

    // Entries already in texts_ are overwritten key by key and are not removed, including keys
    // that lookup cached as missing.
    void load()
    {
        std::lock_guard lock(mutex_);
        // English first, so the user's language overrides it key by key.
        for (auto& [key, value] : Localized::parseTable(embeddedTable("en")))
            texts_[key] = value;
        language_ = "en";
        const auto folders = tableFolders();
        // preferredLanguages always ends with "en", so the loop stops at English at the latest; a
        // language with no file is passed over for the next one.
        for (const auto& wanted : Localized::preferredLanguages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                                std::getenv("LC_MESSAGES"), std::getenv("LANG"))) {
            // English is already loaded from the embedded table, so any languages after it are
            // never read.
            if (wanted == "en")
                break;
            auto table = readTable(folders, wanted);
            if (!table)
                continue;
            // A region's table says only what differs from its language's.
            if (auto base = wanted.find('_'); base != std::string::npos)
                if (auto general = readTable(folders, wanted.substr(0, base)))
                    for (auto& [key, value] : Localized::parseTable(*general))
                        texts_[key] = value;
            for (auto& [key, value] : Localized::parseTable(*table))
                texts_[key] = value;
            language_ = wanted;
            break;
        }
    }

    const std::string& lookup(std::string_view key)
    {
        std::lock_guard lock(mutex_);
        auto it = texts_.find(key);
        if (it != texts_.end())
            return it->second;
        systemLog("Missing localized text: " + std::string(key));
        // The key is stored as its own text, so the message is logged once per key. The returned
        // reference stays valid because map nodes do not move when other keys are inserted.
        return texts_.emplace(std::string(key), std::string(key)).first->second;
    }

    // Unlike lookup, this neither logs nor inserts, so plural can probe variants without side
    // effects.
    const std::string* find(std::string_view key)
    {
        std::lock_guard lock(mutex_);
        auto it = texts_.find(key);
        return it == texts_.end() ? nullptr : &it->second;
    }

    std::string language()
    {
        std::lock_guard lock(mutex_);
        return language_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> texts_;
    std::string language_;
};

Catalogue& catalogue()
{
    static Catalogue instance;
    return instance;
}

std::locale userLocale()
{
    try {
        // The empty name asks for the environment's locale, which throws when the locale it names
        // is not installed; in that case the classic "C" locale is used.
        return std::locale("");
    } catch (const std::exception&) {
        return std::locale::classic();
    }
}

// Texts are returned as they are. Integers always use to_string, whatever the conversion. Reals
// under %d, %i or %u are cut toward zero. Other reals go through the user locale, so 3.14159 under
// %.2f gives "3.14", or "3,14" in a German locale. %g keeps the stream's default of six
// significant digits.
std::string formatArgument(const FormatArgument& argument, char conversion, int precision)
{
    const auto& value = argument.value();
    if (auto* text = std::get_if<std::string>(&value))
        return *text;
    if (auto* integer = std::get_if<std::int64_t>(&value))
        return std::to_string(*integer);  // integers are not grouped
    double real = std::get<double>(value);
    if (conversion == 'd' || conversion == 'i' || conversion == 'u')
        return std::to_string(static_cast<std::int64_t>(real));
    // The locale is captured the first time a real is formatted and is kept for the whole process;
    // reload does not change it.
    static const std::locale locale = userLocale();
    std::ostringstream out;
    out.imbue(locale);
    if (conversion != 'g') {
        out.precision(precision < 0 ? 6 : precision);
        out << std::fixed;
    }
    out << real;
    return out.str();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

const std::string& Localized::text(std::string_view key)
{
    return catalogue().lookup(key);
}

std::string Localized::format(std::string_view key, std::initializer_list<FormatArgument> arguments)
{
    return substitute(text(key), std::vector<FormatArgument>(arguments));
}

// The count becomes argument 1, so %d or %1$d is the count and the caller's arguments start at
// position 2. For example, French with count 0 picks "files.one". If that is missing it tries
// "files.other", and if both are missing, text() logs "files.one" and returns that key.
std::string Localized::plural(std::string_view key, long long count, std::initializer_list<FormatArgument> arguments)
{
    const std::string language = Localized::language();
    const std::string base = language.substr(0, language.find('_'));
    bool one = count == 1;
    if (base == "fr" || base == "pt")
        one = count == 0 || count == 1;
    else if (base == "ja" || base == "zh" || base == "ko")
        one = false;
    std::string variant = std::string(key) + (one ? ".one" : ".other");
    const std::string* pattern = catalogue().find(variant);
    if (!pattern && one)
        pattern = catalogue().find(std::string(key) + ".other");
    std::vector<FormatArgument> all{FormatArgument(count)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return substitute(pattern ? *pattern : text(variant), all);
}

std::string Localized::language()
{
    return catalogue().language();
}

void Localized::reload()
{
    catalogue().load();
}

// The locale is the first non-empty value of LC_ALL, LC_MESSAGES and LANG. For LANGUAGE="pt_BR:de"
// and LANG="de_DE.UTF-8", the result is pt_BR, pt, de, de_DE, en.
std::vector<std::string> Localized::preferredLanguages(const char* language, const char* all, const char* messages,
                                                       const char* lang)
{
    std::string locale;
    for (const char* value : {all, messages, lang}) {
        if (value && *value) {
            locale = value;
            break;
        }
    }
    std::vector<std::string> names;
    // Under a C or POSIX locale, LANGUAGE is ignored and no locale name is added, so only "en"
    // remains.
    const bool plainC = locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.");
    if (language && *language && !plainC) {
        std::string_view list(language);
        // Using <= lets the last entry after the final colon be read, because find returns npos
        // there and is clamped to the size; empty entries such as those from "::" are skipped.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            if (end > start)
                names.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    if (!plainC)
        names.push_back(locale);
    std::vector<std::string> languages;
    const auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(languages.begin(), languages.end(), name) == languages.end())
            languages.push_back(name);
    };
    for (auto name : names) {
        // ll_CC.codeset@modifier
        name = name.substr(0, name.find_first_of(".@"));
        add(name);
        add(name.substr(0, name.find('_')));
    }
    add("en");
    return languages;
}

// Each % spec consumes one argument unless it has a position. Positional specs do not advance
// nextArgument. An index beyond the arguments emits nothing, and a lone % at the very end is
// copied as written. For example, "%2$@ of %1$d" with (3, "x") gives "x of 3".
std::string Localized::substitute(std::string_view pattern, const std::vector<FormatArgument>& arguments)
{
    std::string result;
    std::size_t nextArgument = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            result += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        if (pattern[j] == '%') {
            result += '%';
            i = j;
            continue;
        }
        // %[position$][.precision][length]conversion
        std::size_t position = 0;
        std::size_t k = j;
        while (k < pattern.size() && isDigit(pattern[k]))
            position = position * 10 + static_cast<std::size_t>(pattern[k++] - '0');
        // Digits count as a position only when followed by '$' and not zero; otherwise parsing
        // resumes right after the %.
        if (k < pattern.size() && pattern[k] == '$' && position > 0)
            j = k + 1;
        else
            position = 0;
        int precision = -1;
        if (j < pattern.size() && pattern[j] == '.') {
            precision = 0;
            while (++j < pattern.size() && isDigit(pattern[j]))
                precision = precision * 10 + (pattern[j] - '0');
        }
        // Length modifiers are skipped, so %ld, %lld and %zu format like %d.
        while (j < pattern.size() && (pattern[j] == 'l' || pattern[j] == 'z' || pattern[j] == 'q'))
            ++j;
        // When the pattern ends inside a spec, everything from the % onward is copied literally.
        if (j >= pattern.size()) {
            result.append(pattern.substr(i));
            break;
        }
        char conversion = pattern[j];
        std::size_t index = position > 0 ? position - 1 : nextArgument++;
        if (index < arguments.size())
            result += formatArgument(arguments[index], conversion, precision);
        i = j;
    }
    return result;
}

std::vector<std::pair<std::string, std::string>> Localized::parseTable(std::string_view contents)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t i = 0;
    auto skipSpaceAndComments = [&] {
        for (;;) {
            while (i < contents.size() && std::isspace(static_cast<unsigned char>(contents[i])))
                ++i;
            if (contents.substr(i, 2) == "/*") {
                auto end = contents.find("*/", i + 2);
                i = end == std::string_view::npos ? contents.size() : end + 2;
            } else if (contents.substr(i, 2) == "//") {
                auto end = contents.find('\n', i);
                i = end == std::string_view::npos ? contents.size() : end + 1;
            } else {
                return;
            }
        }
    };
    auto readQuoted = [&](std::string& out) {
        if (i >= contents.size() || contents[i] != '"')
            return false;
        for (++i; i < contents.size(); ++i) {
            char c = contents[i];
            if (c == '"') {
                ++i;
                return true;
            }
            if (c == '\\' && i + 1 < contents.size()) {
                char escaped = contents[++i];
                out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            } else {
                out += c;
            }
        }
        // An unterminated quote fails the entry; i is then at the end, so parsing stops.
        return false;
    };
    while (i < contents.size()) {
        skipSpaceAndComments();
        if (i >= contents.size())
            break;
        std::string key, value;
        bool ok = readQuoted(key);
        skipSpaceAndComments();
        ok = ok && i < contents.size() && contents[i++] == '=';
        skipSpaceAndComments();
        ok = ok && readQuoted(value);
        skipSpaceAndComments();
        ok = ok && i < contents.size() && contents[i] == ';';
        if (ok) {
            entries.emplace_back(std::move(key), std::move(value));
            ++i;
        } else {
            // Resynchronise at the next entry.
            auto end = contents.find(';', i);
            i = end == std::string_view::npos ? contents.size() : end + 1;
        }
    }
    return entries;
}

} // namespace tolvane
