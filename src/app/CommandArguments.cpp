#include "app/CommandArguments.h"

namespace tolvane {

namespace {

// Private-use characters, which nothing typed into a terminal carries at the start of an argument
// once every argument that is no option is replaced.
constexpr char16_t kStandIn = u'\uE000';

} // namespace

CommandArguments::CommandArguments(std::string words, const std::vector<std::string>& arguments)
    : words_(std::move(words)), arguments_(arguments)
{
    standIns_ << QString::fromStdString(words_);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        const std::string& argument = arguments_[i];
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            optionsEnded = argument == "--";
            standIns_ << QString::fromLocal8Bit(argument);
        } else {
            standIns_ << QChar(kStandIn) + QString::number(i);
        }
    }
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
}

bool CommandArguments::parse()
{
    return parser_.parse(standIns_);
}

std::string CommandArguments::errorText() const
{
    return parser_.errorText().toStdString();
}

std::string CommandArguments::bytes(const QString& text) const
{
    if (text.startsWith(QChar(kStandIn))) {
        bool number = false;
        const auto index = text.mid(1).toULongLong(&number);
        if (number && index < arguments_.size())
            return arguments_[index];
    }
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
    QString text = parser_.helpText();
    text.replace(QStringLiteral("<executable_name>"), QString::fromStdString(words_));
    return text.toStdString();
}

std::string CommandArguments::usageLine() const
{
    const std::string text = helpText();
    return text.substr(0, text.find('\n') + 1);
}

} // namespace tolvane
