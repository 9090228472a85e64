/*
 * Builds the folder tree for the XDG variables that its members set, and writes minimal desktop
 * entries into the data home for tests that look up applications.
 */
#include "support/ScopedXdgSession.h"

#include <fstream>

namespace tolvane::test {

ScopedXdgSession::ScopedXdgSession()
{
    for (const char* folder : {"home", "config", "data", "cache", "system-config", "system-data"})
        std::filesystem::create_directories(root_.path() / folder);
    // A runtime folder that only the user can enter, as the session's is.
    std::filesystem::create_directories(runtimeDir());
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all);
}

std::filesystem::path ScopedXdgSession::installApplication(const std::string& id, const std::string& mimeTypes) const
{
    const auto folder = dataHome() / "applications";
    std::filesystem::create_directories(folder);
    const auto path = folder / (id + ".desktop");
    // The entry runs /bin/true with %F, so launching it succeeds without any effect.
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=/bin/true %F\nMimeType="
                        << mimeTypes << "\n";
    return path;
}

} // namespace tolvane::test
