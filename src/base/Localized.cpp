#include "base/Localized.h"

#include "base/SystemLog.h"

#include <cctype>
#include <cstdlib>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>

namespace tolvane {

namespace resources {
extern const std::pair<std::string_view, std::string_view> kLocalizableTables[];
extern const int kLocalizableTableCount;
} // namespace resources

namespace {

std::string userLanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value && std::string_view(value) != "C" && std::string_view(value) != "POSIX")
            return std::string(value).substr(0, 2);
    }
    return "en";
}

std::string_view tableFor(std::string_view language)
{
    for (int i = 0; i < resources::kLocalizableTableCount; ++i) {
        if (resources::kLocalizableTables[i].first == language)
            return resources::kLocalizableTables[i].second;
    }
    return {};
}

class Catalogue {
public:
    Catalogue()
    {
        // English first, so the user's language overrides it key by key.
        load(tableFor("en"));
        if (auto language = userLanguage(); language != "en")
            load(tableFor(language));
    }

    const std::string& lookup(std::string_view key)
    {
        std::lock_guard lock(mutex_);
        auto it = texts_.find(key);
        if (it != texts_.end())
            return it->second;
        systemLog("Missing localized text: " + std::string(key));
        return texts_.emplace(std::string(key), std::string(key)).first->second;
    }

private:
    void load(std::string_view contents)
    {
        for (auto& [key, value] : Localized::parseTable(contents))
            texts_[key] = value;
    }

    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> texts_;
};

Catalogue& catalogue()
{
    static Catalogue instance;
    return instance;
}

std::locale userLocale()
{
    try {
        return std::locale("");
    } catch (const std::exception&) {
        return std::locale::classic();
    }
}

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
        while (j < pattern.size() && (pattern[j] == 'l' || pattern[j] == 'z' || pattern[j] == 'q'))
            ++j;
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
