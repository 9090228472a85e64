#include "platform/XdgAutostart.h"

#include "base/SharedInstance.h"
#include "base/SystemLog.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tolvane {

namespace {

SharedInstance<LoginItems> sharedItems;

} // namespace

std::shared_ptr<LoginItems> LoginItems::shared()
{
    return sharedItems.get([] { return std::make_shared<XdgAutostart>(); });
}

void LoginItems::setShared(std::shared_ptr<LoginItems> items)
{
    sharedItems.set(std::move(items));
}

XdgAutostart::XdgAutostart() : XdgAutostart(XdgDirectories::configHome() / "autostart", DesktopEntry::runningExecutable()) {}

XdgAutostart::XdgAutostart(std::filesystem::path folder, std::filesystem::path executable)
    : folder_(std::move(folder)), executable_(std::move(executable))
{
}

std::filesystem::path XdgAutostart::entryPath(std::string_view identifier) const
{
    return folder_ / (std::string(identifier) + ".desktop");
}

bool XdgAutostart::setEnabled(std::string_view identifier, bool enabled)
{
    const auto path = entryPath(identifier);
    if (!enabled) {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            return true;
        systemLog("Unable to remove the login item " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Tolvane\n"
                              "Exec=" + DesktopEntry::execArgument(executable_.string()) + " --background\n"
                              "Terminal=false\n"
                              "NoDisplay=true\n"
                              "X-GNOME-Autostart-enabled=true\n";
    auto written = AtomicFile::write(path, entry);
    if (!written.ok())
        systemLog("Unable to write the login item: " + written.error().message);
    return written.ok();
}

bool XdgAutostart::isEnabled(std::string_view identifier)
{
    std::error_code error;
    return std::filesystem::is_regular_file(entryPath(identifier), error);
}

} // namespace tolvane
