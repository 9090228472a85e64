#include "platform/XdgDirectories.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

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
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            return XdgDirectories::home() / std::filesystem::path(value.substr(5)).relative_path();
        if (!value.empty() && value[0] == '/')
            return std::filesystem::path(value);
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path XdgDirectories::home()
{
    if (auto fromEnvironment = absoluteVariable("HOME"))
        return *fromEnvironment;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path XdgDirectories::configHome()
{
    return absoluteVariable("XDG_CONFIG_HOME").value_or(home() / ".config");
}

std::filesystem::path XdgDirectories::dataHome()
{
    return absoluteVariable("XDG_DATA_HOME").value_or(home() / ".local/share");
}

std::filesystem::path XdgDirectories::videos()
{
    if (auto fromEnvironment = absoluteVariable("XDG_VIDEOS_DIR"))
        return *fromEnvironment;
    if (auto fromFile = userDirFromFile(configHome() / "user-dirs.dirs", "XDG_VIDEOS_DIR"))
        return *fromFile;
    return home() / "Videos";
}

} // namespace tolvane
