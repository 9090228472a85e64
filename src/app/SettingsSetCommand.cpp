#include "app/SettingsSetCommand.h"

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

SettingsSetCommand::SettingsSetCommand(std::vector<std::string> arguments, std::FILE* err)
    : arguments_(std::move(arguments)), err_(err)
{
}

int SettingsSetCommand::usage(const std::string& problem) const
{
    std::fprintf(err_, "tolvane: %s\nUsage: tolvane settings set KEY VALUE\n"
                       "       tolvane settings set destination custom DIR\n", problem.c_str());
    return 2;
}

bool SettingsSetCommand::saved(const PlistDefaults& defaults, std::string_view key) const
{
    // A store that cannot write keeps the value in memory, which ends with this process.
    const auto onDisk = PlistDefaults(defaults.path()).storedValue(key);
    if (onDisk && onDisk == defaults.storedValue(key))
        return true;
    std::fprintf(err_, "tolvane: %s could not be saved in %s\n",
                 key.empty() ? SettingsCommand::kCustomFolderName : std::string(key).c_str(), defaults.path().c_str());
    return false;
}

int SettingsSetCommand::run()
{
    if (arguments_.size() < 2)
        return usage("settings set needs a key and a value");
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

    if (key == PreferenceKeys::openAtLogin) {
        if (!SystemIntegration::setWithOpenAtLogin(*flag)) {
            std::fprintf(err_, "tolvane: the login item could not be changed; openAtLogin stays %s\n",
                         defaults->boolForKey(key) ? "true" : "false");
            return 1;
        }
        return saved(*defaults, key) ? 0 : 1;
    }
    if (key == PreferenceKeys::openLibsWithTLVN) {
        const bool registered = SystemIntegration::setWithOpenLibrariesWithTLVN(*flag);
        if (!saved(*defaults, key))
            return 1;
        if (!registered) {
            std::fprintf(err_, "tolvane: openLibsWithTLVN is stored, but the default application for libraries "
                               "could not be registered\n");
            return 1;
        }
        return 0;
    }
    if (flag) {
        defaults->setBool(*flag, key);
        return saved(*defaults, key) ? 0 : 1;
    }
    if (!customFolder.empty()) {
        // The folder first, then the choice, as the folder panel does.
        defaults->setObject(customFolder.string(), PreferenceKeys::customFolder);
        if (!saved(*defaults, PreferenceKeys::customFolder))
            return 1;
    }
    defaults->setObject(value, key);
    return saved(*defaults, key) ? 0 : 1;
}

} // namespace tolvane
