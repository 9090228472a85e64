/*
 * Resolves per-user XDG folders from environment variables read at each call, falling back to
 * fixed places under the account's home. absoluteVariable treats unset, empty and relative values
 * alike as absent. videos also consults user-dirs.dirs in the config folder before its default, so
 * the environment wins over the file and the file over the default.
 */
#include "platform/XdgDirectories.h"

#include "platform/UserAccount.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace tolvane {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

// A line of user-dirs.dirs: XDG_VIDEOS_DIR="$HOME/Videos".
std::optional<std::filesystem::path> userDirFromFile(const std::filesystem::path& file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    const std::string prefix = name + "=\"";
    while (std::getline(in, line)) {
        // Only lines of the form NAME="value" match: the prefix at the very start and a closing
        // quote at the end; the size test rejects a line whose only quote is the prefix's own. The
        // first matching line with a usable value wins.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            return UserAccount::home() / std::filesystem::path(value.substr(5)).relative_path();
        // A relative value not starting with $HOME is skipped and the scan goes on to later lines.
        if (!value.empty() && value[0] == '/')
            return std::filesystem::path(value);
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path XdgDirectories::configHome()
{
    return absoluteVariable("XDG_CONFIG_HOME").value_or(UserAccount::home() / ".config");
}

std::filesystem::path XdgDirectories::dataHome()
{
    return absoluteVariable("XDG_DATA_HOME").value_or(UserAccount::home() / ".local/share");
}

std::filesystem::path XdgDirectories::videos()
{
    if (auto fromEnvironment = absoluteVariable("XDG_VIDEOS_DIR"))
        return *fromEnvironment;
    if (auto fromFile = userDirFromFile(configHome() / "user-dirs.dirs", "XDG_VIDEOS_DIR"))
        return *fromFile;
    return UserAccount::home() / "Videos";
}

} // namespace tolvane
