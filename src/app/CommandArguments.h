#pragma once

#include <QCommandLineParser>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A command line parsed by QCommandLineParser, with every value given back
// as the bytes that were typed: a file name on Linux need not be text, and
// Qt's strings would replace what is not. The parser sees a stand-in for each
// argument that is no option, and the stand-ins are turned back here.
class CommandArguments {
public:
    // `words` is what the usage line shows before the options ("tolvane status").
    CommandArguments(std::string words, const std::vector<std::string>& arguments);

    QCommandLineParser& parser() { return parser_; }
    // False with the parser's message when an option is unknown or lacks its value.
    bool parse();
    std::string errorText() const;

    bool isSet(const QString& option) const { return parser_.isSet(option); }
    std::string value(const QString& option) const;
    std::vector<std::string> positional() const;

    // A text of the string table, for the parser's descriptions.
    static QString text(std::string_view key);

    // The help fits a terminal of 80 columns, leaving the last one free.
    static constexpr std::size_t kHelpColumns = 79;

    // The generated help in the user's language, and its first line alone.
    std::string helpText() const;
    std::string usageLine() const;

private:
    std::string bytes(const QString& text) const;

    std::string words_;
    std::vector<std::string> arguments_;
    QStringList standIns_;
    QCommandLineParser parser_;
};

} // namespace tolvane
