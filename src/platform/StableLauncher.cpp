// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StableLauncher.h"

#include "base/SystemLog.h"
#include "platform/DesktopEntry.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace tolvane {

namespace fs = std::filesystem;

StableLauncher::StableLauncher() : StableLauncher(DesktopEntry::runningExecutable(), XdgDirectories::dataHome()) {}

StableLauncher::StableLauncher(fs::path executable, fs::path dataHome)
    : executable_(std::move(executable)), dataHome_(std::move(dataHome))
{
}

bool StableLauncher::installed() const
{
    // Only an executable directly inside a folder named bin can count as installed:
    // /opt/x/bin/tolvane gives the prefix /opt/x, which must hold share/applications/<id>.desktop.
    if (executable_.parent_path().filename() != "bin")
        return false;
    // Errors land in error, so a desktop file that cannot be examined counts as not installed.
    std::error_code error;
    const auto prefix = executable_.parent_path().parent_path();
    return fs::is_regular_file(prefix / "share" / "applications" / (std::string(DesktopEntry::kApplicationId) + ".desktop"), error);
}

fs::path StableLauncher::linkPath() const
{
    return dataHome_ / "tolvane" / "bin" / "tolvane";
}

fs::path StableLauncher::path() const
{
    return installed() ? executable_ : linkPath();
}

bool StableLauncher::place() const
{
    // When installed, place only removes a link that a build tree left, and answers whether there
    // was one.
    if (installed())
        return remove();
    const auto link = linkPath();
    std::error_code error;
    // A link already pointing at this executable needs no change, so the answer is false.
    if (fs::is_symlink(link, error) && fs::read_symlink(link, error) == executable_)
        return false;
    // A failure here is not checked; the symlink call below then fails and is logged.
    fs::create_directories(link.parent_path(), error);
    // A new link renamed over the old one, so that an entry started meanwhile finds one.
    const auto fresh = link.parent_path() / (".tolvane." + std::to_string(::getpid()));
    ::unlink(fresh.c_str());
    // rename replaces an existing link in one step. The temporary name carries the process id, so
    // two starts at once do not clash on it.
    if (::symlink(executable_.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0) {
        systemLog("Unable to place the launcher " + link.string() + ": " + std::strerror(errno));
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

bool StableLauncher::remove() const
{
    const auto link = linkPath();
    std::error_code error;
    // Only a symlink is removed; a regular file or folder at that path is left alone and the
    // answer is false.
    if (!fs::is_symlink(link, error))
        return false;
    // Once the link is gone, the bin folder is removed too if it is now empty; rmdir refuses a
    // folder that still holds files, and its result is ignored.
    if (::unlink(link.c_str()) != 0) {
        systemLog("Unable to remove the launcher " + link.string() + ": " + std::strerror(errno));
        return false;
    }
    ::rmdir(link.parent_path().c_str());
    return true;
}

} // namespace tolvane
