#include "platform/GioWorkspace.h"

#include "base/Localized.h"
#include "base/SharedInstance.h"
#include "base/SystemLog.h"
#include "platform/Alerts.h"
#include "platform/AtomicFile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <unistd.h>


namespace tolvane {

namespace {

SharedInstance<Workspace> sharedWorkspace;

void logError(std::string_view what, GError* error)
{
    systemLog(std::string(what) + ": " + (error ? error->message : "unknown error"));
    if (error)
        g_error_free(error);
}

// Answers why it could not, or nothing once launched.
std::optional<std::string> launchDefaultForUri(const std::string& uri)
{
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return std::nullopt;
    std::string reason = error ? error->message : "unknown error";
    logError("Unable to open " + uri, error);
    return reason;
}

// Percent-encodes every byte of the name, whatever its encoding: the URI
// names the very file, and is plain ASCII from here on.
std::string fileUri(const std::filesystem::path& path)
{
    GError* error = nullptr;
    char* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    if (!uri) {
        logError("Unable to name " + path.string() + " as a URI", error);
        return {};
    }
    std::string text(uri);
    g_free(uri);
    return text;
}

} // namespace

std::shared_ptr<Workspace> Workspace::shared()
{
    return sharedWorkspace.get([] { return std::make_shared<GioWorkspace>(); });
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace)
{
    sharedWorkspace.set(std::move(workspace));
}

bool GioWorkspace::openPathWithApplication(const std::filesystem::path& path, std::string_view bundleIdentifier)
{
    const std::string desktopId = std::string(bundleIdentifier) + ".desktop";
    GDesktopAppInfo* application = g_desktop_app_info_new(desktopId.c_str());
    if (!application) {
        systemLog("No application " + desktopId + " to open " + path.string());
        return false;
    }
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) {
        systemLog("Unable to launch " + desktopId + ": /dev/null cannot be opened: " + std::strerror(errno));
        g_object_unref(application);
        return false;
    }
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    GList* uris = g_list_append(nullptr, uri);
    GError* error = nullptr;
    // The application outlives this process and its terminal: in a session of
    // its own, a Ctrl-C meant for us never reaches it, and with its streams on
    // /dev/null a pipe we write into does not wait for it to quit. GIO spawns
    // it and returns without waiting.
    const bool launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
        application, uris, nullptr, G_SPAWN_SEARCH_PATH, [](gpointer) { ::setsid(); }, nullptr, nullptr, nullptr,
        nothing, nothing, nothing, &error);
    if (!launched)
        logError("Unable to launch " + desktopId, error);
    ::close(nothing);
    g_list_free(uris);
    g_free(uri);
    g_object_unref(file);
    g_object_unref(application);
    return launched;
}

bool GioWorkspace::revealInFileManager(const std::filesystem::path& path)
{
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromStdString(fileUri(path))} << QString();
    auto session = QDBusConnection::sessionBus();
    if (session.isConnected() && session.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage)
        return true;
    // Without a file manager service, the folder that holds the item is the best we can show.
    const auto folder = path.parent_path();
    const auto failure = launchDefaultForUri(fileUri(folder));
    if (!failure)
        return true;
    // The user asked to see it: say why nothing appears.
    Alerts::shared()->showWarning(Localized::format("reveal.failed", {folder.string()}),
                                  Localized::format("reveal.failedReason", {*failure}));
    return false;
}

bool GioWorkspace::openWebPage(const std::string& address)
{
    return !launchDefaultForUri(address);
}

bool GioWorkspace::setFolderIcon(const std::filesystem::path& folder, const std::string& iconName)
{
    // File managers of the KDE family read the icon from a .directory file;
    // those on GIO read the metadata attribute, where a metadata service runs.
    const bool written = AtomicFile::write(folder / ".directory", "[Desktop Entry]\nIcon=" + iconName + "\n").ok();
    GFile* file = g_file_new_for_path(folder.c_str());
    GError* error = nullptr;
    if (!g_file_set_attribute_string(file, "metadata::custom-icon-name", iconName.c_str(), G_FILE_QUERY_INFO_NONE,
                                     nullptr, &error))
        g_clear_error(&error);
    g_object_unref(file);
    return written;
}

} // namespace tolvane
