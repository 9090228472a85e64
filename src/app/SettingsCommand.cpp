#include "app/SettingsCommand.h"

#include "app/CommandArguments.h"
#include "platform/PlistDefaults.h"
#include "settings/Preferences.h"

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

std::string shown(const PlistValue& value)
{
    if (const bool* flag = value.asBool())
        return *flag ? "true" : "false";
    if (const std::string* text = value.asString())
        return text->empty() ? "\"\"" : *text;
    return "(a value of another type)";
}

} // namespace

std::string_view SettingsCommand::summary() const
{
    return "every preference, its value and where that comes from";
}

void SettingsCommand::declare(QCommandLineParser& parser) const
{
    parser.setApplicationDescription(QStringLiteral(
        "Lists every preference with its value and where the value comes from (stored, the default,\n"
        "or not set). To change one: tolvane settings set KEY VALUE"));
}

std::optional<std::string> SettingsCommand::take(const CommandArguments& arguments)
{
    if (!arguments.positional().empty())
        return "takes no arguments here; to change a preference: tolvane settings set KEY VALUE";
    return std::nullopt;
}

int SettingsCommand::run()
{
    // Only looks: an unusable file stays where it is, for the application to deal with.
    auto defaults = std::make_shared<PlistDefaults>(PlistDefaults::defaultPath(), PlistDefaults::Access::ReadOnly);
    Defaults::setShared(defaults);
    const bool known = defaults->contentsKnown();
    Preferences::registerDefaults();
    const auto registered = Preferences::registeredDefaults();

    std::vector<std::array<std::string, 3>> rows;
    for (const auto& entry : Preferences::entries()) {
        const auto stored = defaults->storedValue(entry.key);
        const bool boolean = entry.type == Preferences::Type::Boolean;
        const bool storedFits = stored && (boolean ? stored->asBool() != nullptr : stored->asString() != nullptr);
        std::string value = boolean ? (defaults->boolForKey(entry.key) ? "true" : "false")
                                    : defaults->stringForKey(entry.key).value_or("(none)");
        std::string origin = "not set";
        if (!known && !stored)
            origin = "unknown: the file cannot be read";
        else if (storedFits)
            origin = "stored";
        else if (stored)
            origin = "stored " + shown(*stored) + " is ignored: not " + (boolean ? "a Boolean" : "a text");
        else if (registered.contains(entry.key))
            origin = "default";
        rows.push_back({entry.key.empty() ? kCustomFolderName : std::string(entry.key),
                        value.empty() ? "\"\"" : value, origin});
    }
    std::size_t keyWidth = 0;
    std::size_t valueWidth = 0;
    for (const auto& row : rows) {
        keyWidth = std::max(keyWidth, row[0].size());
        valueWidth = std::max(valueWidth, row[1].size());
    }
    for (const auto& row : rows)
        std::fprintf(out_, "%-*s  %-*s  (%s)\n", static_cast<int>(keyWidth), row[0].c_str(), static_cast<int>(valueWidth),
                     row[1].c_str(), row[2].c_str());
    if (!known) {
        std::fprintf(err_, "tolvane: %s cannot be read or is unusable; no registered default stands in for "
                           "what it may hold\n", defaults->path().c_str());
        return 1;
    }
    return 0;
}

} // namespace tolvane
