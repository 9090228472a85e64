/*
 * Prints each preference's effective value and where that value comes from, reading the settings
 * file without writing it. run installs that file as the shared defaults before registering the
 * preference defaults, and builds one row per entry. It pads the key and value columns to their
 * widest display width and returns 1 when the file's contents could not be known.
 */
#include "app/SettingsCommand.h"

#include "app/CommandArguments.h"
#include "app/TerminalWidth.h"
#include "base/Localized.h"
#include "platform/PlistDefaults.h"
#include "settings/Preferences.h"

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

// Shows a stored value of the wrong type in the origin column; an empty string appears as two
// quotes, so it stays visible.
std::string shown(const PlistValue& value)
{
    if (const bool* flag = value.asBool())
        return *flag ? "true" : "false";
    if (const std::string* text = value.asString())
        return text->empty() ? "\"\"" : *text;
    return Localized::text("cli.settings.otherType");
}

} // namespace

std::string_view SettingsCommand::summary() const
{
    return Localized::text("cli.settings.summary");
}

void SettingsCommand::declare(QCommandLineParser& parser) const
{
    parser.setApplicationDescription(CommandArguments::text("cli.settings.description"));
}

std::optional<std::string> SettingsCommand::take(const CommandArguments& arguments)
{
    if (!arguments.positional().empty())
        return Localized::text("cli.settings.noArguments");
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
        // A stored value counts only when its type matches the entry; for example, text stored for
        // a Boolean entry is reported as ignored.
        const bool storedFits = stored && (boolean ? stored->asBool() != nullptr : stored->asString() != nullptr);
        std::string value = boolean ? (defaults->boolForKey(entry.key) ? "true" : "false")
                                    : defaults->stringForKey(entry.key).value_or(Localized::text("cli.settings.none"));
        std::string origin = Localized::text("cli.settings.notSet");
        // The origin checks run in this order: unknown contents with nothing stored, stored with
        // the right type, stored with the wrong type, registered default, and otherwise not set.
        if (!known && !stored)
            origin = Localized::text("cli.settings.unknown");
        else if (storedFits)
            origin = Localized::text("cli.settings.stored");
        else if (stored)
            origin = Localized::format(boolean ? "cli.settings.ignoredNotBoolean" : "cli.settings.ignoredNotText",
                                       {shown(*stored)});
        else if (registered.contains(entry.key))
            origin = Localized::text("cli.settings.default");
        // The entry with an empty key is listed under kCustomFolderName.
        rows.push_back({entry.key.empty() ? kCustomFolderName : std::string(entry.key),
                        value.empty() ? "\"\"" : value, origin});
    }
    std::size_t keyWidth = 0;
    std::size_t valueWidth = 0;
    for (const auto& row : rows) {
        keyWidth = std::max(keyWidth, TerminalWidth::columns(row[0]));
        valueWidth = std::max(valueWidth, TerminalWidth::columns(row[1]));
    }
    const auto padded = [](const std::string& text, std::size_t width) {
        // width is the widest column over all rows, so the subtraction cannot underflow.
        return text + std::string(width - TerminalWidth::columns(text), ' ');
    };
    for (const auto& row : rows)
        std::fprintf(out_, "%s  %s  (%s)\n", padded(row[0], keyWidth).c_str(), padded(row[1], valueWidth).c_str(),
                     row[2].c_str());
    // The table is printed even when the file was unreadable; the exit status then reports the
    // failure.
    if (!known) {
        std::fprintf(err_, "tolvane: %s\n", Localized::format("cli.settings.unreadable", {defaults->path().string()}).c_str());
        return 1;
    }
    return 0;
}

} // namespace tolvane
