// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopIntegration.h"

#include "base/Localized.h"
#include "base/SystemLog.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileManagerActions.h"
#include "platform/StableLauncher.h"
#include "platform/XdgAutostart.h"
#include "platform/XdgDirectories.h"

#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <utility>

// The process environment, passed unchanged to the cache tools that refresh() spawns.
extern char** environ;

namespace tolvane {

namespace resources {
// Name and contents pairs of the files built into the program, searched by embedded();
// kDesktopFilesCount gives the number of entries.
extern const std::pair<std::string_view, std::string_view> kDesktopFiles[];
extern const int kDesktopFilesCount;
} // namespace resources

namespace {

// Names the desktop entry, the MIME package and the application icon alike.
constexpr std::string_view kDesktopId = DesktopEntry::kApplicationId;
// Given to library packages by the glob "*.fcpbundle" in mimePackage(), and listed in the entry's
// MimeType line.
constexpr std::string_view kLibraryMimeType = "application/x-fcpbundle";
// The icon of the MIME type, named after it as the icon theme rules ask.
constexpr std::string_view kLibraryIcon = "application-x-fcpbundle";

// Escapes only &, < and > because its text goes only into element content (the <comment>), never
// into an attribute; "A & B" becomes "A &amp; B".
std::string escapeXml(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// A key file value holds no line break.
std::string oneLine(std::string_view text)
{
    // Each line break becomes a space, so "a\nb" becomes "a b"; every other character is kept.
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

// A linear search by exact name; a name that is not in the table gives an empty view.
std::string_view embedded(std::string_view name)
{
    for (int i = 0; i < resources::kDesktopFilesCount; ++i)
        if (resources::kDesktopFiles[i].first == name)
            return resources::kDesktopFiles[i].second;
    return {};
}

// Whether the folder holds nothing but this file, if that.
bool onlyHolds(const std::filesystem::path& folder, std::string_view name)
{
    // A folder that cannot be read or does not exist sets `error`, so the answer is false. An
    // empty folder answers true, as does one holding only `name`.
    std::error_code error;
    for (std::filesystem::directory_iterator item(folder, error), end; !error && item != end; item.increment(error))
        if (item->path().filename() != name)
            return false;
    return !error;
}

} // namespace

// Runs the stable launcher of the running executable, with the user's XDG data and config folders.
DesktopIntegration::DesktopIntegration()
    : DesktopIntegration(DesktopEntry::runningExecutable(), XdgDirectories::dataHome(), XdgDirectories::configHome())
{
}

DesktopIntegration::DesktopIntegration(std::filesystem::path executable, std::filesystem::path dataHome)
    : DesktopIntegration(std::move(executable), std::move(dataHome), XdgDirectories::configHome())
{
}

DesktopIntegration::DesktopIntegration(std::filesystem::path executable, std::filesystem::path dataHome,
                                       std::filesystem::path configHome)
    : executable_(std::move(executable)), dataHome_(std::move(dataHome)), configHome_(std::move(configHome))
{
}

// With dataHome_ at ~/.local/share this is ~/.local/share/applications/io.tolvane.Tolvane.desktop.
std::filesystem::path DesktopIntegration::desktopEntryPath() const
{
    return dataHome_ / "applications" / (std::string(kDesktopId) + ".desktop");
}

std::filesystem::path DesktopIntegration::mimePackagePath() const
{
    return dataHome_ / "mime" / "packages" / (std::string(kDesktopId) + ".xml");
}

std::filesystem::path DesktopIntegration::iconPath(const char* context, std::string_view name) const
{
    // Scalable icons in the hicolor theme, e.g. ("apps", "io.tolvane.Tolvane") gives
    // <dataHome>/icons/hicolor/scalable/apps/io.tolvane.Tolvane.svg.
    return dataHome_ / "icons" / "hicolor" / "scalable" / context / (std::string(name) + ".svg");
}

std::string DesktopIntegration::desktopEntry() const
{
    // Exec and TryExec name the stable launcher rather than the executable itself, quoted by
    // execArgument; %F then lets the desktop append the files to open.
    const std::string program = DesktopEntry::execArgument(StableLauncher(executable_, dataHome_).path().string());
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tolvane\n"
           "Comment=" + oneLine(Localized::text("desktop.comment")) + "\n"
           "Exec=" + program + " %F\n"
           // Hidden while no build is there to run.
           "TryExec=" + program + "\n"
           "Icon=" + std::string(kDesktopId) + "\n"
           "Terminal=false\n"
           "StartupNotify=false\n"
           "Categories=AudioVideo;Video;\n"
           "MimeType=" + std::string(kLibraryMimeType) + ";\n";
}

std::string DesktopIntegration::mimePackage()
{
    // Only the localized comment varies; the type, icon name and glob are fixed text that needs no
    // escaping.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" + std::string(kLibraryMimeType) + "\">\n"
           "    <comment>" + escapeXml(Localized::text("desktop.libraryType")) + "</comment>\n"
           "    <icon name=\"" + std::string(kLibraryIcon) + "\"/>\n"
           "    <glob pattern=\"*.fcpbundle\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

void DesktopIntegration::place(const std::filesystem::path& path, const std::string& contents, Changes& changes) const
{
    // The folder error is not checked; only the result of AtomicFile::update decides between
    // logging a failure and counting a change.
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // The result's value is taken as whether the file changed, so rewriting identical contents
    // leaves changes.any as it was.
    auto written = AtomicFile::update(path, contents);
    if (!written.ok()) {
        systemLog("Unable to install " + path.string() + ": " + written.error().message);
        changes.failed = true;
        return;
    }
    changes.any = changes.any || written.value();
}

void DesktopIntegration::drop(const std::filesystem::path& path, Changes& changes) const
{
    std::error_code error;
    // remove() answers false with no error when the file is absent, which counts as neither a
    // change nor a failure.
    if (std::filesystem::remove(path, error))
        changes.any = true;
    else if (error) {
        systemLog("Unable to remove " + path.string() + ": " + error.message());
        changes.failed = true;
    }
}

// Runs the tool, looked up on PATH, with the folder as its only argument, and with its output
// discarded. It blocks until the tool exits, retrying waitpid when a signal interrupts it. A tool
// that cannot start, ends abnormally or exits nonzero is only logged.
void DesktopIntegration::refresh(const char* tool, const std::filesystem::path& folder) const
{
    const std::string folderText = folder.string();
    // posix_spawnp takes non-const argument strings; both pointers stay valid until the call
    // returns, since folderText lives to the end.
    char* arguments[] = {const_cast<char*>(tool), const_cast<char*>(folderText.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, tool, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        systemLog(std::string("Unable to refresh ") + folderText + " with " + tool);
}

// Builds the menu entries around the launcher's path and the file managers detected now, then
// installs or removes them.
bool DesktopIntegration::offerFileManagerActions(bool offered) const
{
    const FileManagerActions actions(StableLauncher(executable_, dataHome_).path(), dataHome_, configHome_,
                                     FileManagerActions::Presence::detect());
    return offered ? actions.install() : actions.remove();
}

bool DesktopIntegration::install()
{
    // The launcher and the login item are refreshed first and in both cases, so an installed build
    // also keeps them current.
    const StableLauncher launcher(executable_, dataHome_);
    const bool launcherChanged = launcher.place();
    // The login item runs what the entries run, under the name desktops expect.
    XdgAutostart(configHome_ / "autostart", launcher.path()).refresh();
    if (launcher.installed()) {
        // The prefix holds the entry, the type and the icons; copies that a build
        // tree left would shadow them.
        return removeCopies() || launcherChanged;
    }

    // Separate Changes for each group, so that each cache is refreshed only for its own files; the
    // three icons share one.
    Changes entry;
    place(desktopEntryPath(), desktopEntry(), entry);
    Changes mime;
    place(mimePackagePath(), mimePackage(), mime);
    Changes icons;
    place(iconPath("apps", kDesktopId), std::string(embedded("io.tolvane.Tolvane.svg")), icons);
    place(iconPath("mimetypes", kLibraryIcon), std::string(embedded("application-x-fcpbundle.svg")), icons);
    place(iconPath("places", "Lib-ephemeral-icon512"), std::string(embedded("Lib-ephemeral-icon512.svg")), icons);

    // A cache that an earlier start failed to build is built now.
    std::error_code error;
    const auto applications = desktopEntryPath().parent_path();
    // Skipped when writing the entry failed. When exists() reports an error it answers false, so
    // the tool is run.
    if (!entry.failed && (entry.any || !std::filesystem::exists(applications / "mimeinfo.cache", error)))
        refresh("update-desktop-database", applications);
    const auto mimeFolder = dataHome_ / "mime";
    if (!mime.failed && (mime.any || !std::filesystem::exists(mimeFolder / "mime.cache", error)))
        refresh("update-mime-database", mimeFolder);
    // True when the launcher or any file changed; a logged failure alone does not count.
    return launcherChanged || entry.any || mime.any || icons.any;
}

bool DesktopIntegration::uninstall()
{
    // Each step is evaluated before `|| removed`, so no step is skipped once an earlier one has
    // removed something.
    bool removed = offerFileManagerActions(false);
    const StableLauncher launcher(executable_, dataHome_);
    removed = XdgAutostart(configHome_ / "autostart", launcher.path()).removeAll() || removed;
    removed = removeCopies() || removed;
    // The launcher is removed last, after the login item and the file manager entries that name
    // its path.
    return launcher.remove() || removed;
}

bool DesktopIntegration::removeCopies() const
{
    Changes entry;
    // Each drop goes to its own group's Changes, so that only a removed entry or package touches
    // its cache.
    drop(desktopEntryPath(), entry);
    Changes mime;
    drop(mimePackagePath(), mime);
    Changes icons;
    drop(iconPath("apps", kDesktopId), icons);
    drop(iconPath("mimetypes", kLibraryIcon), icons);
    drop(iconPath("places", "Lib-ephemeral-icon512"), icons);
    // Caches that only our files fed are dropped with them, the others rebuilt.
    std::error_code error;
    const auto applications = desktopEntryPath().parent_path();
    // When dropping the entry left only the cache, or nothing, the whole applications folder goes;
    // otherwise the desktop database is rebuilt for the entries that remain.
    if (entry.any && onlyHolds(applications, "mimeinfo.cache"))
        std::filesystem::remove_all(applications, error);
    else if (entry.any)
        refresh("update-desktop-database", applications);
    const auto mimeFolder = dataHome_ / "mime";
    // A missing packages folder makes is_empty fail and answer false, so the MIME database is
    // rebuilt instead of removed.
    if (mime.any && std::filesystem::is_empty(mimeFolder / "packages", error))
        std::filesystem::remove_all(mimeFolder, error);
    else if (mime.any)
        refresh("update-mime-database", mimeFolder);
    return entry.any || mime.any || icons.any;
}

} // namespace tolvane
