// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileManagerActions.h"

#include "base/Localized.h"
#include "base/SystemLog.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <utility>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kId = DesktopEntry::kApplicationId;
constexpr unsigned kExecutable = 0755;
constexpr unsigned kPlain = 0644;
// The first lines of Tolvane's scripts, by which a stale one is known.
constexpr std::string_view kScriptHeader = "#!/bin/sh\n# Written by Tolvane";

// One word for sh, taken literally whatever its bytes.
std::string shellQuoted(std::string_view word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A key file value: backslashes and control characters escaped, so that the
// reader gets the text back unchanged.
std::string keyFileValue(std::string_view text)
{
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\r': value += "\\r"; break;
        case '\t': value += "\\t"; break;
        default: value += c;
        }
    }
    if (!value.empty() && value.front() == ' ')
        value.replace(0, 1, "\\s");
    return value;
}

// A menu label as a file name: scripts appear under their file's name.
std::string scriptName(std::string label)
{
    for (char& c : label)
        if (c == '/')
            c = '-';
    while (!label.empty() && label.front() == '.')
        label.erase(0, 1);
    return label;
}

bool isOurScript(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string start(kScriptHeader.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    return in && start == kScriptHeader;
}

// Removes Tolvane's scripts from its folder, except the ones to keep, and
// the folder once it is empty; answers whether anything was removed.
bool sweepScripts(const fs::path& folder, const std::vector<fs::path>& keep)
{
    std::error_code error;
    bool removed = false;
    for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        const auto path = item->path();
        if (std::find(keep.begin(), keep.end(), path) != keep.end() || !isOurScript(path))
            continue;
        std::error_code removal;
        if (fs::remove(path, removal))
            removed = true;
        else if (removal)
            systemLog("Unable to remove " + path.string() + ": " + removal.message());
    }
    if (keep.empty() && fs::is_empty(folder, error))
        fs::remove(folder, error);
    return removed;
}

} // namespace

FileManagerActions::Presence FileManagerActions::Presence::detect()
{
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    const auto found = [&](std::string_view program) {
        for (std::size_t start = 0; start <= folders.size();) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const auto folder = folders.substr(start, end - start);
            if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    };
    return {found("dolphin"), found("nemo"), found("nautilus"), found("caja")};
}

FileManagerActions::FileManagerActions(fs::path executable, const fs::path& dataHome, const fs::path& configHome)
    : FileManagerActions(std::move(executable), dataHome, configHome, Presence{true, true, true, true})
{
}

FileManagerActions::FileManagerActions(fs::path executable, const fs::path& dataHome, const fs::path& configHome,
                                       Presence present)
    : executable_(std::move(executable)),
      folders_{dataHome / "kio" / "servicemenus", dataHome / "nemo" / "actions",
               dataHome / "nautilus" / "scripts" / "Tolvane", configHome / "caja" / "scripts" / "Tolvane"},
      present_(present)
{
}

std::string FileManagerActions::serviceMenu() const
{
    // KIO offers no test of a folder's name: the entries show on every folder,
    // and Tolvane turns away what is no library.
    const std::string exec = DesktopEntry::execArgument(executable_.string());
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "MimeType=inode/directory;\n"
           "X-KDE-Protocols=file\n"
           "Actions=open;copy;\n"
           "\n"
           "[Desktop Action open]\n"
           "Name=" + Localized::text("fileManager.open") + "\n"
           "Icon=" + std::string(kId) + "\n"
           "Exec=" + exec + " %F\n"
           "\n"
           "[Desktop Action copy]\n"
           "Name=" + Localized::text("fileManager.copy") + "\n"
           "Icon=" + std::string(kId) + "\n"
           // One copy per library: %f starts the command once for each.
           "Exec=" + exec + " copy %f\n";
}

std::string FileManagerActions::nemoAction(bool copy) const
{
    // Nemo replaces its tokens, "%%" included, then splits the line as sh would.
    std::string program;
    for (char c : shellQuoted(executable_.string())) {
        program += c;
        if (c == '%')
            program += '%';
    }
    return "[Nemo Action]\n"
           "Name=" + Localized::text(copy ? "fileManager.copy" : "fileManager.open") + "\n"
           "Exec=" + keyFileValue(program + (copy ? " copy %F" : " %F")) + "\n"
           "Icon-Name=" + std::string(kId) + "\n"
           // The copy command takes one library.
           "Selection=" + (copy ? "s" : "notnone") + "\n"
           "Extensions=fcpbundle;\n";
}

std::string FileManagerActions::script(bool copy, const char* selectionVariable) const
{
    // The file manager quotes each selected name as a command-line word, but
    // the launcher then reads "%" sequences in them as its own codes and drops
    // them. The variable lists the exact paths, one a line, so it is used
    // unless a name holds a line break: then it has more lines than there are
    // names, and the arguments are the better account.
    std::string text(kScriptHeader);
    text += "; it is rewritten at each start of Tolvane and removed when libraries\n"
            "# are no longer opened with Tolvane.\n"
            "tolvane=" + shellQuoted(executable_.string()) + "\n"
            "paths=$" + selectionVariable + "\n"
            "case $paths in\n"
            "*'\n"
            "') ;;\n"
            "?*) paths=\"$paths\n"
            "\" ;;\n"
            "esac\n"
            "if [ $(printf %s \"$paths\" | wc -l) -eq $# ]; then\n"
            "    set -f\n"
            "    IFS='\n"
            "'\n"
            "    set -- $paths\n"
            "    unset IFS\n"
            "    set +f\n"
            "fi\n"
            "for library do\n"
            "    shift\n"
            "    case $library in\n"
            "    /*) ;;\n"
            "    *) library=$PWD/$library ;;\n"
            "    esac\n"
            "    case $library in\n"
            "    *.[Ff][Cc][Pp][Bb][Uu][Nn][Dd][Ll][Ee] | *.[Ff][Cc][Pp][Bb][Uu][Nn][Dd][Ll][Ee]/) ;;\n"
            "    *) continue ;;\n"
            "    esac\n";
    if (copy) {
        // Each copy runs until the editor has closed it.
        text += "    \"$tolvane\" copy \"$library\" &\n"
                "done\n"
                "wait\n";
    } else {
        text += "    set -- \"$@\" \"$library\"\n"
                "done\n"
                "[ $# -eq 0 ] || exec \"$tolvane\" \"$@\"\n";
    }
    return text;
}

std::vector<FileManagerActions::Entry> FileManagerActions::entryFiles() const
{
    const std::string openName = scriptName(Localized::text("fileManager.open"));
    const std::string copyName = scriptName(Localized::text("fileManager.copy"));
    // KDE runs a service menu of the user's only when the file is executable.
    return {
        {folders_.dolphin / (std::string(kId) + ".desktop"), serviceMenu(), kExecutable, present_.dolphin},
        {folders_.nemo / (std::string(kId) + ".open.nemo_action"), nemoAction(false), kPlain, present_.nemo},
        {folders_.nemo / (std::string(kId) + ".copy.nemo_action"), nemoAction(true), kPlain, present_.nemo},
        {folders_.nautilus / openName, script(false, "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"), kExecutable, present_.nautilus},
        {folders_.nautilus / copyName, script(true, "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"), kExecutable, present_.nautilus},
        {folders_.caja / openName, script(false, "CAJA_SCRIPT_SELECTED_FILE_PATHS"), kExecutable, present_.caja},
        {folders_.caja / copyName, script(true, "CAJA_SCRIPT_SELECTED_FILE_PATHS"), kExecutable, present_.caja},
    };
}

std::vector<fs::path> FileManagerActions::entries() const
{
    std::vector<fs::path> paths;
    for (const auto& entry : entryFiles())
        paths.push_back(entry.path);
    return paths;
}

bool FileManagerActions::install() const
{
    bool changed = false;
    const auto files = entryFiles();
    for (const auto& entry : files) {
        std::error_code error;
        if (!entry.present) {
            if (entry.path.parent_path() != folders_.nautilus && entry.path.parent_path() != folders_.caja
                && fs::remove(entry.path, error))
                changed = true;
            continue;
        }
        fs::create_directories(entry.path.parent_path(), error);
        auto written = AtomicFile::update(entry.path, entry.contents, entry.mode);
        if (!written.ok())
            systemLog("Unable to install " + entry.path.string() + ": " + written.error().message);
        else
            changed = changed || written.value();
    }
    // Scripts named in another language, or by an older Tolvane.
    for (const auto& folder : {folders_.nautilus, folders_.caja}) {
        std::vector<fs::path> keep;
        for (const auto& entry : files)
            if (entry.path.parent_path() == folder && entry.present)
                keep.push_back(entry.path);
        changed = sweepScripts(folder, keep) || changed;
    }
    return changed;
}

bool FileManagerActions::remove() const
{
    bool removed = false;
    for (const auto& entry : entryFiles()) {
        if (entry.path.parent_path() == folders_.nautilus || entry.path.parent_path() == folders_.caja)
            continue;
        std::error_code error;
        if (fs::remove(entry.path, error))
            removed = true;
        else if (error)
            systemLog("Unable to remove " + entry.path.string() + ": " + error.message());
    }
    for (const auto& folder : {folders_.nautilus, folders_.caja})
        removed = sweepScripts(folder, {}) || removed;
    return removed;
}

} // namespace tolvane
