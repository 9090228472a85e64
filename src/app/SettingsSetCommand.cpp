#include "app/SettingsSetCommand.h"

#include "app/CommandArguments.h"
#include "app/SettingsCommand.h"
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

std::optional<bool> parseBoolean(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "true" || text == "yes" || text == "on" || text == "1")
        return true;
    if (text == "false" || text == "no" || text == "off" || text == "0")
        return false;
    return std::nullopt;
}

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
    return "change a preference as the options menu does";
}

void SettingsSetCommand::declare(QCommandLineParser& parser) const
{
    parser.setApplicationDescription(QStringLiteral(
        "Changes a preference through the options menu's own operations, so that the login item and\n"
        "the default application follow. Booleans take true or false; destination takes original,\n"
        "videos, or custom with the folder for the copies. Settings: ") + QString::fromStdString(knownKeys()));
    parser.addPositionalArgument(QStringLiteral("KEY"), QStringLiteral("The preference."));
    parser.addPositionalArgument(QStringLiteral("VALUE"), QStringLiteral("Its new value."));
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("With destination custom: the folder."),
                                 QStringLiteral("[DIR]"));
}

std::optional<std::string> SettingsSetCommand::take(const CommandArguments& arguments)
{
    arguments_ = arguments.positional();
    if (arguments_.size() < 2)
        return "needs a key and a value";
    return std::nullopt;
}

int SettingsSetCommand::usage(const std::string& problem) const
{
    std::fprintf(err_, "tolvane: %s\nUsage: tolvane settings set KEY VALUE\n"
                       "       tolvane settings set destination custom DIR\n", problem.c_str());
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
    std::fprintf(err_, "tolvane: %s could not be saved in %s\n",
                 key.empty() ? SettingsCommand::kCustomFolderName : std::string(key).c_str(), defaults.path().c_str());
}

int SettingsSetCommand::run()
{
    const std::string& key = arguments_[0];
    const std::string& value = arguments_[1];
    const auto entries = Preferences::entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return !e.key.empty() && e.key == key; });
    if (entry == entries.end()) {
        if (key == SettingsCommand::kCustomFolderName || key.empty())
            return usage("the custom folder is set with: tolvane settings set destination custom DIR");
        return usage("unknown setting \"" + key + "\"; the settings are " + knownKeys());
    }

    std::optional<bool> flag;
    std::filesystem::path customFolder;
    if (entry->type == Preferences::Type::Boolean) {
        flag = parseBoolean(value);
        if (!flag)
            return usage(key + " takes true or false, not \"" + value + "\"");
        if (arguments_.size() > 2)
            return usage("too many arguments");
    } else if (value == Preferences::kDestinationCustom) {
        if (arguments_.size() != 3)
            return usage("destination custom needs the folder for the copies, and nothing more");
        std::error_code error;
        customFolder = std::filesystem::absolute(arguments_[2], error).lexically_normal();
        if (customFolder.has_relative_path() && !customFolder.has_filename())
            customFolder = customFolder.parent_path();
        if (error || !std::filesystem::is_directory(customFolder, error))
            return usage("\"" + arguments_[2] + "\" is no folder");
    } else if (value != Preferences::kDestinationOriginal && value != Preferences::kDestinationVideos) {
        return usage("destination takes original, videos or custom DIR, not \"" + value + "\"");
    } else if (arguments_.size() > 2) {
        return usage("too many arguments");
    }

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
        const char* system = atLogin ? "the login item" : "the default application for libraries";
        if (changed.error() == SystemIntegration::Failure::NotStored) {
            reportNotSaved(*defaults, key);
            std::fprintf(err_, "tolvane: %s is left as it was\n", system);
        } else if (atLogin) {
            std::fprintf(err_, "tolvane: %s could not be changed; openAtLogin stays %s\n", system,
                         defaults->boolForKey(key) ? "true" : "false");
        } else {
            std::fprintf(err_, "tolvane: openLibsWithTLVN is stored, but %s could not be registered\n", system);
        }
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
