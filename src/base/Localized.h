// SPDX-License-Identifier: GPL-3.0-or-later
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
// of the user's language and formatted for the current locale. The tables are
// read at run time from the installed data folder (PREFIX/share/tolvane/Localizable,
// beside PREFIX/bin), from the source tree in a build, or from
// $TOLVANE_STRINGS_DIR; English is compiled in and answers every key that the
// user's table lacks. A language is one file: "<language>.strings", or
// "<language>_<REGION>.strings" for what a region says differently. Formats use the table's conventions: %@ for a text, %d for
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

    // The text of `key` for `count` things: the table's "key.one" or
    // "key.other" by the plural rule of its language (Japanese has one form,
    // French counts 0 and 1 as one), with the count as the first argument.
    static std::string plural(std::string_view key, long long count, std::initializer_list<FormatArgument> arguments = {});

    // The language whose table is in use, as its file is named ("de", "pt_BR"); "en" for English.
    static std::string language();

    // The languages to try, best first, from LANGUAGE (a colon-separated list,
    // heeded unless the locale is C), LC_ALL, LC_MESSAGES and LANG: each with
    // its region, then without it ("pt_BR", "pt").
    static std::vector<std::string> preferredLanguages(const char* language, const char* all, const char* messages,
                                                       const char* lang);

    // Reads the tables again for the environment as it is now (tests).
    static void reload();

    // Parses the contents of a ".strings" table; malformed entries are skipped.
    static std::vector<std::pair<std::string, std::string>> parseTable(std::string_view contents);
};

} // namespace tolvane
