// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XdgAutostart.h"

#include "base/SharedInstance.h"
#include "base/SystemLog.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/StableLauncher.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tolvane {

namespace {

// Backs LoginItems::shared and LoginItems::setShared on this platform; the factory passed to get
// builds the XDG implementation from the default autostart folder and launcher.
SharedInstance<LoginItems> sharedItems;

constexpr std::string_view kLauncherId = DesktopEntry::kLauncherId;
// Seconds GNOME waits before starting the entry, so the panel's tray is there.
constexpr int kStartDelaySeconds = 5;

// Unlinks the file. A file that is already gone counts as success but leaves removed untouched, so
// callers can tell a removal from an absence. Other errors are logged and answer false. removed is
// only ever set, never cleared, so one flag can gather the outcome of several calls.
bool removeFile(const std::filesystem::path& path, bool& removed)
{
    if (::unlink(path.c_str()) == 0) {
        removed = true;
        return true;
    }
    if (errno == ENOENT)
        return true;
    systemLog("Unable to remove the login item " + path.string() + ": " + std::strerror(errno));
    return false;
}

} // namespace

std::shared_ptr<LoginItems> LoginItems::shared()
{
    return sharedItems.get([] { return std::make_shared<XdgAutostart>(); });
}

void LoginItems::setShared(std::shared_ptr<LoginItems> items)
{
    sharedItems.set(std::move(items));
}

XdgAutostart::XdgAutostart() : XdgAutostart(XdgDirectories::configHome() / "autostart", StableLauncher().path()) {}

XdgAutostart::XdgAutostart(std::filesystem::path folder, std::filesystem::path executable)
    : folder_(std::move(folder)), executable_(std::move(executable))
{
}

std::filesystem::path XdgAutostart::entryPath(std::string_view identifier) const
{
    // The launcher's identifier is stored under the application's desktop-file ID; any other
    // identifier names its own file, so identifier "x" gives folder_/x.desktop.
    const std::string_view name = identifier == kLauncherId ? DesktopEntry::kApplicationId : identifier;
    return folder_ / (std::string(name) + ".desktop");
}

std::filesystem::path XdgAutostart::formerPath() const
{
    return folder_ / (std::string(kLauncherId) + ".desktop");
}

std::string XdgAutostart::entry() const
{
    // The same prepared path goes into Exec and TryExec, so a desktop can skip the entry once that
    // program no longer exists.
    const std::string program = DesktopEntry::execArgument(executable_.string());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tolvane\n"
           "Exec=" + program + " --background\n"
           "TryExec=" + program + "\n"
           "Icon=" + std::string(DesktopEntry::kApplicationId) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n"
           "X-GNOME-Autostart-Delay=" + std::to_string(kStartDelaySeconds) + "\n"
           "X-KDE-autostart-after=panel\n";
}

bool XdgAutostart::setEnabled(std::string_view identifier, bool enabled)
{
    const auto path = entryPath(identifier);
    bool removed = false;
    // Enabling or disabling the launcher first clears the entry under its former name, so at most
    // the current file remains; if that removal fails, nothing else is changed.
    if (identifier == kLauncherId && !removeFile(formerPath(), removed))
        return false;
    if (!enabled)
        return removeFile(path, removed);
    std::error_code error;
    // A failure to create the folder is ignored here; it shows up as the write below failing.
    std::filesystem::create_directories(folder_, error);
    auto written = AtomicFile::write(path, entry());
    if (!written.ok())
        systemLog("Unable to write the login item: " + written.error().message);
    return written.ok();
}

bool XdgAutostart::isEnabled(std::string_view identifier)
{
    std::error_code error;
    // An entry under the former name still counts, so an item enabled before the rename reads as
    // enabled until refresh or setEnabled moves it.
    return std::filesystem::is_regular_file(entryPath(identifier), error)
        || (identifier == kLauncherId && std::filesystem::is_regular_file(formerPath(), error));
}

void XdgAutostart::refresh()
{
    if (!isEnabled(kLauncherId))
        return;
    bool removed = false;
    // A failure to remove the former file is only logged; the entry under the current name is
    // written either way, with this executable's path.
    removeFile(formerPath(), removed);
    auto written = AtomicFile::update(entryPath(kLauncherId), entry());
    if (!written.ok())
        systemLog("Unable to refresh the login item: " + written.error().message);
}

bool XdgAutostart::removeAll()
{
    bool removed = false;
    // Both names are tried, and removed turns true if either of them existed.
    removeFile(formerPath(), removed);
    removeFile(entryPath(kLauncherId), removed);
    return removed;
}

} // namespace tolvane
