/*
 * Lets QCommandLineParser parse arguments that may not be text. The constructor hands the parser
 * the command words, each option as decoded text, and for every other argument a private-use
 * character followed by its index; bytes turns those back into the original strings, so value and
 * positional return exactly what was typed. parse must run before the accessors. errorText retells
 * the parser's English complaints from the string table, and helpText translates Qt's headings and
 * wraps to 79 columns.
 */
#include "app/CommandArguments.h"

#include "app/TerminalWidth.h"
#include "base/Localized.h"

#include <QRegularExpression>

namespace tolvane {

namespace {

// Private-use characters, which nothing typed into a terminal carries at the start of an argument
// once every argument that is no option is replaced.
constexpr char16_t kStandIn = u'\uE000';

} // namespace

CommandArguments::CommandArguments(std::string words, const std::vector<std::string>& arguments)
    : words_(std::move(words)), arguments_(arguments)
{
    // The words sit where the parser expects the program name, which it leaves out of the
    // positional arguments.
    standIns_ << QString::fromStdString(words_);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        const std::string& argument = arguments_[i];
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            optionsEnded = argument == "--";
            standIns_ << QString::fromLocal8Bit(argument);
        } else {
            // For example, a third argument that is not valid text becomes the private-use
            // character followed by "2".
            standIns_ << QChar(kStandIn) + QString::number(i);
        }
    }
    // So "-ab" is read as "-a -b" rather than as one option named "ab".
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
}

bool CommandArguments::parse()
{
    return parser_.parse(standIns_);
}

// The parser speaks English only: its complaints are told again from the string table.
std::string CommandArguments::errorText() const
{
    const QString english = parser_.errorText();
    if (!parser_.unknownOptionNames().isEmpty())
        return Localized::format("cli.unknownOption", {parser_.unknownOptionNames().constFirst().toStdString()});
    // The capture runs from the first to the last quote, e.g. "Missing value after '--to'." yields
    // --to.
    static const QRegularExpression quoted(QStringLiteral("'(.*)'"));
    const std::string option = quoted.match(english).captured(1).toStdString();
    if (english.startsWith(QStringLiteral("Missing value")))
        return Localized::format("cli.missingValue", {option});
    if (english.startsWith(QStringLiteral("Unexpected value")))
        return Localized::format("cli.unexpectedValue", {option});
    return english.toStdString();
}

QString CommandArguments::text(std::string_view key)
{
    return QString::fromStdString(Localized::text(key));
}

std::string CommandArguments::bytes(const QString& text) const
{
    if (text.startsWith(QChar(kStandIn))) {
        bool number = false;
        // mid(1) drops the marker; the index check makes text that merely begins with that
        // character fall through to plain decoding.
        const auto index = text.mid(1).toULongLong(&number);
        if (number && index < arguments_.size())
            return arguments_[index];
    }
    // Values joined to their option, as in --to=DIR, were never replaced and come back re-encoded
    // from Qt's string.
    return text.toLocal8Bit().toStdString();
}

std::string CommandArguments::value(const QString& option) const
{
    return bytes(parser_.value(option));
}

std::vector<std::string> CommandArguments::positional() const
{
    std::vector<std::string> values;
    for (const auto& argument : parser_.positionalArguments())
        values.push_back(bytes(argument));
    return values;
}

std::string CommandArguments::helpText() const
{
    QString help = parser_.helpText();
    // Qt's placeholder for the program becomes the command words, such as "tolvane status".
    help.replace(QStringLiteral("<executable_name>"), QString::fromStdString(words_));
    // The description's paragraphs are filled anew for the terminal, whatever
    // line breaks the string table gives them.
    if (const QString description = parser_.applicationDescription(); !description.isEmpty())
        help.replace(description, QString::fromStdString(TerminalWidth::reflowed(description.toStdString())));
    // Qt's own headings, in English whatever the language.
    const std::pair<QString, std::string_view> headings[] = {
        {QStringLiteral("Usage:"), "cli.help.usage"},
        {QStringLiteral("\nOptions:\n"), "cli.help.options"},
        {QStringLiteral("\nArguments:\n"), "cli.help.arguments"},
    };
    for (const auto& [english, key] : headings) {
        // Headings framed by newlines are replaced wherever they occur; "Usage:" only at the very
        // start of the help.
        const QString heading = english.startsWith(u'\n') ? u'\n' + text(key) + u'\n' : text(key);
        if (english.startsWith(u'\n'))
            help.replace(english, heading);
        else if (help.startsWith(english))
            help.replace(0, english.size(), heading);
    }
    return TerminalWidth::wrapped(help.toStdString(), kHelpColumns);
}

std::string CommandArguments::usageLine() const
{
    const std::string text = helpText();
    // The first line is kept with its trailing newline.
    return text.substr(0, text.find('\n') + 1);
}

} // namespace tolvane
