#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

// One argument of a localized text: a text or a number.
class FormatArgument {
public:
    FormatArgument(std::string text) : value_(std::move(text)) {}
    FormatArgument(std::string_view text) : value_(std::string(text)) {}
    FormatArgument(const char* text) : value_(std::string(text)) {}
    FormatArgument(int number) : value_(static_cast<std::int64_t>(number)) {}
    FormatArgument(long number) : value_(static_cast<std::int64_t>(number)) {}
    FormatArgument(long long number) : value_(static_cast<std::int64_t>(number)) {}
    FormatArgument(unsigned number) : value_(static_cast<std::int64_t>(number)) {}
    FormatArgument(unsigned long number) : value_(static_cast<std::int64_t>(number)) {}
    FormatArgument(unsigned long long number) : value_(static_cast<std::int64_t>(number)) {}
    FormatArgument(double number) : value_(number) {}

    const std::variant<std::string, std::int64_t, double>& value() const { return value_; }

private:
    std::variant<std::string, std::int64_t, double> value_;
};

// Every user-visible text, looked up by key in the string table "Localizable"
// of the user's language (English when there is none) and formatted for the
// current locale. Formats use the table's conventions: %@ for a text, %d for
// an integer, %f for a real, positions as %1$@, and %% for a percent sign.
class Localized {
public:
    // The text of `key`, looked up once per process and kept. A missing key
    // answers the key itself and is logged once.
    static const std::string& text(std::string_view key);

    // The text of `key` with its arguments substituted.
    static std::string format(std::string_view key, std::initializer_list<FormatArgument> arguments);

    // Substitutes arguments into a format as `format` does; exposed for tests.
    static std::string substitute(std::string_view pattern, const std::vector<FormatArgument>& arguments);

    // Parses the contents of a ".strings" table; malformed entries are skipped.
    static std::vector<std::pair<std::string, std::string>> parseTable(std::string_view contents);
};

} // namespace tolvane
