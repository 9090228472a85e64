/*
 * Carries out `settings set` in two phases. First, run() checks the key and value against
 * Preferences::entries() and the argument count, and returns 2 through usage() before anything is
 * touched. Only then does it open the shared plist store and install the desktop integration. The
 * two preferences that also change the system go through SystemIntegration, and every other value
 * is written with commit(), which reports a failed save through reportNotSaved(). take() keeps
 * only the positional arguments, so run() relies on it having seen at least two.
 */
#include "app/SettingsSetCommand.h"

#include "app/CommandArguments.h"
#include "app/SettingsCommand.h"
#include "app/TerminalWidth.h"
#include "base/Localized.h"
#include "platform/DesktopIntegration.h"
#include "platform/PlistDefaults.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "settings/SystemIntegration.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace tolvane {

namespace {

// Takes its copy by value so it can lower-case it in place, which lets "YES" and "On" count;
// anything outside the two word sets, such as "2" or "y", gives no value.
std::optional<bool> parseBoolean(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "true" || text == "yes" || text == "on" || text == "1")
        return true;
    if (text == "false" || text == "no" || text == "off" || text == "0")
        return false;
    return std::nullopt;
}

// Lists the named keys separated by ", " for the help and error texts; the entry whose key is
// empty is left out.
std::string knownKeys()
{
    std::string keys;
    for (const auto& entry : Preferences::entries())
        if (!entry.key.empty())
            keys += (keys.empty() ? "" : ", ") + std::string(entry.key);
    return keys;
}

} // namespace

std::string_view SettingsSetCommand::summary() const
{
    return Localized::text("cli.set.summary");
}

void SettingsSetCommand::declare(QCommandLineParser& parser) const
{
    // The description is built when the options are declared, so it shows the keys as Preferences
    // lists them.
    parser.setApplicationDescription(QString::fromStdString(Localized::format("cli.set.description", {knownKeys()})));
    parser.addPositionalArgument(QStringLiteral("KEY"), CommandArguments::text("cli.set.argument.key"));
    parser.addPositionalArgument(QStringLiteral("VALUE"), CommandArguments::text("cli.set.argument.value"));
    // DIR is optional in the synopsis; run() decides when it is required and when it is one too
    // many.
    parser.addPositionalArgument(QStringLiteral("DIR"), CommandArguments::text("cli.set.argument.dir"),
                                 QStringLiteral("[DIR]"));
}

std::optional<std::string> SettingsSetCommand::take(const CommandArguments& arguments)
{
    arguments_ = arguments.positional();
    // Only the lower bound is checked here; run() rejects a third argument for keys that take
    // none.
    if (arguments_.size() < 2)
        return Localized::text("cli.set.needsKeyAndValue");
    return std::nullopt;
}

int SettingsSetCommand::usage(const std::string& problem) const
{
    const std::string heading = Localized::text("cli.help.usage");
    // The second synopsis line is indented by as many spaces as the heading takes in the terminal,
    // so both commands line up.
    std::fprintf(err_, "tolvane: %s\n%s tolvane settings set KEY VALUE\n%s tolvane settings set destination custom DIR\n",
                 problem.c_str(), heading.c_str(), std::string(TerminalWidth::columns(heading), ' ').c_str());
    // 2 marks a value that makes no sense, kept apart from 1, which run() returns for a refused or
    // unsaved change.
    return 2;
}

bool SettingsSetCommand::commit(PlistDefaults& defaults, PlistValue value, std::string_view key) const
{
    if (defaults.commitValue(std::move(value), key))
        return true;
    reportNotSaved(defaults, key);
    return false;
}

void SettingsSetCommand::reportNotSaved(const PlistDefaults& defaults, std::string_view key) const
{
    // An empty key is the custom folder's, shown under the name a user would type for it.
    const std::string name = key.empty() ? SettingsCommand::kCustomFolderName : std::string(key);
    std::fprintf(err_, "tolvane: %s\n", Localized::format("cli.set.notSaved", {name, defaults.path().string()}).c_str());
}

int SettingsSetCommand::run()
{
    const std::string& key = arguments_[0];
    const std::string& value = arguments_[1];
    const auto entries = Preferences::entries();
    // Empty keys never match, so typing the custom folder's name, or an empty key, falls through
    // to the dedicated hint below instead of setting the folder.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return !e.key.empty() && e.key == key; });
    if (entry == entries.end()) {
        if (key == SettingsCommand::kCustomFolderName || key.empty())
            return usage(Localized::text("cli.set.customFolderHow"));
        return usage(Localized::format("cli.set.unknownSetting", {key, knownKeys()}));
    }

    std::optional<bool> flag;
    std::filesystem::path customFolder;
    // Any entry that is not Boolean is handled as the destination choice, whose values are
    // original, videos or custom.
    if (entry->type == Preferences::Type::Boolean) {
        flag = parseBoolean(value);
        if (!flag)
            return usage(Localized::format("cli.set.notBoolean", {key, value}));
        if (arguments_.size() > 2)
            return usage(Localized::text("cli.set.tooMany"));
    } else if (value == Preferences::kDestinationCustom) {
        if (arguments_.size() != 3)
            return usage(Localized::text("cli.set.customNeedsFolder"));
        std::error_code error;
        // For example, "shots/" typed in /home/u becomes /home/u/shots/, which has no file name
        // and is cut back to /home/u/shots; the root "/" has no relative path and stays as it is.
        customFolder = std::filesystem::absolute(arguments_[2], error).lexically_normal();
        if (customFolder.has_relative_path() && !customFolder.has_filename())
            customFolder = customFolder.parent_path();
        // The error from absolute() is tested first, and is_directory then writes into the same
        // error code.
        if (error || !std::filesystem::is_directory(customFolder, error))
            return usage(Localized::format("cli.set.noFolder", {arguments_[2]}));
    } else if (value != Preferences::kDestinationOriginal && value != Preferences::kDestinationVideos) {
        return usage(Localized::format("cli.set.badDestination", {value}));
    } else if (arguments_.size() > 2) {
        return usage(Localized::text("cli.set.tooMany"));
    }

    // This point is reached only after every check has passed, so a usage error leaves the store
    // untouched.
    auto defaults = std::make_shared<PlistDefaults>(PlistDefaults::defaultPath());
    Defaults::setShared(defaults);
    // The handler registered below must exist, as at a start of the application.
    DesktopIntegration().install();

    const bool atLogin = key == PreferenceKeys::openAtLogin;
    if (atLogin || key == PreferenceKeys::openLibsWithTLVN) {
        const auto changed = atLogin ? SystemIntegration::setWithOpenAtLogin(*flag)
                                     : SystemIntegration::setWithOpenLibrariesWithTLVN(*flag);
        if (changed)
            return 0;
        std::string problem;
        // When the store could not be written, the user gets both the not-saved message and a
        // second line chosen by which of the two keys was set.
        if (changed.error() == SystemIntegration::Failure::NotStored) {
            reportNotSaved(*defaults, key);
            problem = Localized::text(atLogin ? "cli.set.loginItemKept" : "cli.set.defaultAppKept");
        } else if (atLogin) {
            // The value the store still holds is shown, so the user sees which login state is in
            // effect.
            problem = Localized::format("cli.set.loginItemFailed", {defaults->boolForKey(key) ? "true" : "false"});
        } else {
            problem = Localized::text("cli.set.defaultAppFailed");
        }
        std::fprintf(err_, "tolvane: %s\n", problem.c_str());
        return 1;
    }
    if (flag)
        return commit(*defaults, PlistValue::boolean(*flag), key) ? 0 : 1;
    // The folder first, then the choice, as the folder panel does.
    if (!customFolder.empty() && !commit(*defaults, PlistValue::string(customFolder.string()), PreferenceKeys::customFolder))
        return 1;
    return commit(*defaults, PlistValue::string(value), key) ? 0 : 1;
}

} // namespace tolvane
