#include "app/DesktopRoute.h"

#include "base/Localized.h"

#include "app/CommandSeams.h"
#include "app/LaunchCheck.h"
#include "base/WorkInProgress.h"
#include "platform/DBusNotifications.h"
#include "platform/PlistRecentDocumentsStore.h"
#include "probe/FinalCut.h"
#include "recents/LibraryDocumentController.h"
#include "settings/Preferences.h"
#include "ui/DarkFusionStyle.h"
#include "ui/InterfaceSeams.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tolvane {

namespace {

bool socketAnswers(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The connection of the display check, kept until Qt has its own: an X server
// without other clients resets when its last one leaves, and refuses
// connections for a moment while it does.
xcb_connection_t* checkConnection = nullptr;

void closeCheckConnection()
{
    if (checkConnection)
        xcb_disconnect(checkConnection);
    checkConnection = nullptr;
}

bool xDisplayAnswers(const std::string& display)
{
    // A full connection, authorisation included: what Qt will try next.
    closeCheckConnection();
    checkConnection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(checkConnection) == 0)
        return true;
    closeCheckConnection();
    return false;
}

bool waylandAnswers(const std::string& display)
{
    if (display.starts_with('/'))
        return socketAnswers(display);
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    return !runtime.empty() && socketAnswers(runtime + "/" + display);
}

bool waylandPluginInstalled()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}).isEmpty();
}

// The platform plugin that the check found usable.
const char* chosenPlatform = nullptr;

} // namespace

bool DesktopRoute::displayAvailable()
{
    // X first, through XWayland on a Wayland session: only there can windows be placed.
    const std::string x = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (!x.empty() && xDisplayAnswers(x))
        chosenPlatform = "xcb";
    else if (!wayland.empty() && waylandPluginInstalled() && waylandAnswers(wayland))
        chosenPlatform = "wayland";
    else
        chosenPlatform = nullptr;
    return chosenPlatform != nullptr;
}

DesktopRoute::DesktopRoute(std::vector<std::filesystem::path> libraries) : libraries_(std::move(libraries)) {}

int DesktopRoute::run()
{
    if (chosenPlatform && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", chosenPlatform);
    CommandSeams seams(CommandSeams::Loop::Widgets);
    QtTranslations::install();
    closeCheckConnection();
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("io.tolvane.Tolvane"));
    // The dialogs come and go; the work ends when the documents and copies do.
    QApplication::setQuitOnLastWindowClosed(false);
    DarkFusionStyle::apply();
    // Where copies go and whether they are deleted come from the user's preferences.
    Preferences::registerDefaults();
    InterfaceSeams::install();
    const auto notifications = std::make_shared<DBusNotifications>();
    seams.useNotifications(notifications);
    const auto launches = seams.launches();
    LibraryDocumentController controller(std::make_shared<PlistRecentDocumentsStore>());

    for (const auto& library : libraries_)
        controller.openDocumentWithContentsOfURL(library, true);
    // Each document, from its reading on, is work in progress, and so is all
    // that it leads to: its copy, the copy's watch, a library watched until
    // free, the notices, the changes of the recent list.
    WorkInProgress::shared().whenIdle([] { QApplication::quit(); });
    QApplication::exec();

    int status = 0;
    for (const auto& library : libraries_) {
        if (launches->launchFailed(library)) {
            std::fprintf(stderr, "tolvane: %s\n",
                         Localized::format("cli.launchFailed", {library.string(), FinalCut::fcpBundleIdentifier}).c_str());
            status = 1;
        }
    }
    return status;
}

} // namespace tolvane
