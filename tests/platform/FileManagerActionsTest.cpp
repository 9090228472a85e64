/*
 * Installs tolvane's file-manager entries into a scratch XDG session, then runs each one the way
 * its file manager would, with library names chosen to break quoting, and checks that the
 * installed program gets every name byte for byte. FakeTolvane writes a shell script that saves
 * its arguments as NUL-separated records, one file per call; calls() reads and deletes them, so
 * each check sees only the calls since the last one. runDolphin, runNemo and runScript each copy
 * one file manager's way of building a command line from an installed entry. The fixture makes the
 * hostile libraries on a volume and installs the entries before each test; the last two tests
 * drive install and removal through DesktopIntegration with a PATH that holds only the chosen file
 * managers.
 */
#include "platform/FileManagerActions.h"

#include "platform/DesktopIntegration.h"
#include "support/FileText.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedXdgSession.h"
#include "support/TemporaryDirectory.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Call = std::vector<std::string>;

// Names a library may carry on a shared volume, each a trap for some way of
// passing it on.
const std::vector<std::string> kHostileNames = {
    "Wedding 'Final' \"cut\" $(touch pwned) `id`.fcpbundle",
    "-leading dash.fcpbundle",
    "100%g %F %% %U.fcpbundle",
    "#hash \\back\\slash\ttab; &|<>*?.fcpbundle",
    std::string("latin1 caf\xe9 \xff\xfe.fcpbundle"),
    "line\nbreak.fcpbundle",
};

// A stand-in for the installed program: records each command line it gets,
// byte for byte, as a file of its own in the record folder.
class FakeTolvane {
public:
    // The program's own path is a trap as well.
    explicit FakeTolvane(const std::string& folder = "fake bin 'q' %F $HOME \"x\"")
    {
        // The program sits in a folder whose name holds quotes, "%F" and "$HOME", so an entry that
        // fails to quote the program's path runs the wrong file or none.
        const fs::path bin = folder_ / folder;
        fs::create_directories(bin);
        fs::create_directories(records_);
        program_ = bin / "tolvane";
        // mktemp gives each call its own record, so copies running together do not overwrite each
        // other; printf '%s\0' ends each argument with a NUL, a byte no argument can hold, so
        // names with line breaks or tabs split back exactly.
        std::ofstream(program_) << "#!/bin/sh\n"
                                   "record=$(mktemp '" << records_.string() << "/call.XXXXXX')\n"
                                   "printf '%s\\0' \"$@\" > \"$record\"\n";
        // owner_all replaces the mode with read, write and execute for the owner, which makes the
        // script runnable.
        fs::permissions(program_, fs::perms::owner_all);
    }

    const fs::path& program() const { return program_; }

    // Every command line so far, in no particular order: copies run side by side.
    std::vector<Call> calls() const
    {
        std::vector<Call> calls;
        for (const auto& record : fs::directory_iterator(records_)) {
            const std::string bytes = test::readFile(record.path());
            Call call;
            // Splits on NUL; every argument ends with one, so no trailing piece is left. For the
            // bytes "copy\0/v/x\0" the call is {"copy", "/v/x"}.
            for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
                call.push_back(bytes.substr(start, end - start));
            calls.push_back(call);
            // Removing each record as it is read means the next calls() returns only later calls.
            fs::remove(record.path());
        }
        // Sorted so the result compares equal to copyCalls, which sorts the same way, whatever
        // order the copies ran in.
        std::sort(calls.begin(), calls.end());
        return calls;
    }

private:
    test::TemporaryDirectory folder_;
    fs::path records_ = folder_ / "records";
    fs::path program_;
};

void waitFor(GPid pid)
{
    int status = 0;
    // Retries only when a signal interrupts waitpid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Launches a GIO application info and waits for every process it started.
void launchAndWait(GAppInfo* info, GList* uris)
{
    std::vector<GPid> pids;
    GError* error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves each child for waitFor to reap; the callback collects the
    // pid of every process GIO starts, as one launch can start several.
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(info), uris, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid pid, gpointer pidsPointer) { static_cast<std::vector<GPid>*>(pidsPointer)->push_back(pid); },
        &pids, &error);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    for (GPid pid : pids)
        waitFor(pid);
}

GKeyFile* loadKeyFile(const fs::path& path)
{
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    EXPECT_TRUE(g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) << (error ? error->message : "");
    return file;
}

// Dolphin: the action's Exec line read as a desktop entry's and its field
// codes expanded by the desktop entry rules, here GIO's implementation of them.
void runDolphin(const fs::path& serviceMenu, const char* action, const std::vector<fs::path>& selection)
{
    // The action's Exec line is copied into a minimal Application desktop entry so GIO expands its
    // field codes against the selection.
    GKeyFile* menu = loadKeyFile(serviceMenu);
    const std::string group = std::string("Desktop Action ") + action;
    char* exec = g_key_file_get_value(menu, group.c_str(), "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    GKeyFile* entry = g_key_file_new();
    g_key_file_set_value(entry, "Desktop Entry", "Type", "Application");
    g_key_file_set_value(entry, "Desktop Entry", "Name", "action");
    g_key_file_set_value(entry, "Desktop Entry", "Exec", exec);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(entry);
    ASSERT_NE(info, nullptr);
    GList* uris = nullptr;
    for (const auto& path : selection) {
        GFile* file = g_file_new_for_path(path.c_str());
        // The selection goes in as file URIs, so each path passes through GIO's encoding and
        // decoding, and the checks require it to come out unchanged.
        uris = g_list_append(uris, g_file_get_uri(file));
        g_object_unref(file);
    }
    launchAndWait(G_APP_INFO(info), uris);
    g_list_free_full(uris, g_free);
    g_object_unref(info);
    g_key_file_free(entry);
    g_free(exec);
    g_key_file_free(menu);
}

// Nemo's escaping of a path for its command line when the action sets no quotes.
std::string nemoEscaped(const std::string& path)
{
    std::string escaped;
    for (char c : path) {
        if (c == '\n') {
            escaped += "'\n'";
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\'' || c == '"' || c == '\\' || c == '#')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Nemo: tokens replaced in the Exec string, the result split as sh would.
void runNemo(const fs::path& action, const std::vector<fs::path>& selection)
{
    GKeyFile* file = loadKeyFile(action);
    char* exec = g_key_file_get_string(file, "Nemo Action", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    std::string line;
    for (const char* p = exec; *p; ++p) {
        if (p[0] == '%' && p[1] == 'F') {
            for (std::size_t i = 0; i < selection.size(); ++i)
                line += (i ? " " : "") + nemoEscaped(selection[i].string());
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            line += '%';
            ++p;
        } else {
            line += *p;
        }
    }
    g_free(exec);
    g_key_file_free(file);
    gint argc = 0;
    gchar** argv = nullptr;
    // The test stops here, printing the line, if the result is not valid sh syntax.
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) << line;
    GPid pid = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
    g_strfreev(argv);
    waitFor(pid);
}

// Nautilus and Caja: the script started from the folder on view with the
// selected names, each quoted for sh, on a command line that GIO launches;
// the selected paths in the environment, one a line.
void runScript(const fs::path& script, const char* variable, const fs::path& folder, const std::vector<fs::path>& selection)
{
    // The script path is quoted whole, and each selected path is made relative to the folder on
    // view and quoted, so the script gets bare names as it would from that folder.
    gchar* quotedScript = g_shell_quote(script.c_str());
    std::string command = quotedScript;
    g_free(quotedScript);
    std::string paths;
    for (const auto& path : selection) {
        gchar* quoted = g_shell_quote(path.lexically_relative(folder).c_str());
        command += std::string(" ") + quoted;
        g_free(quoted);
        paths += path.string() + "\n";
    }
    // Restores the variable when the function returns.
    test::ScopedEnvironment selected(variable, paths.c_str());
    const fs::path before = fs::current_path();
    // The working directory becomes the folder on view so the relative names resolve, and is set
    // back after the launch.
    fs::current_path(folder);
    GAppInfo* info = g_app_info_create_from_commandline(command.c_str(), nullptr, G_APP_INFO_CREATE_NONE, nullptr);
    ASSERT_NE(info, nullptr);
    launchAndWait(info, nullptr);
    g_object_unref(info);
    fs::current_path(before);
}

class FileManagerActionsTest : public testing::Test {
protected:
    // Mutable so the const fileManagers can number a new folder on each call.
    mutable int folders_ = 0;
    FileManagerActionsTest()
    {
        // One folder per hostile name on the volume, kept in kHostileNames order, and the entries
        // are installed before each test starts.
        for (const auto& name : kHostileNames) {
            libraries.push_back(volume / name);
            fs::create_directories(libraries.back());
        }
        actions.install();
    }

    // A folder on PATH that holds programs of these names, for the file managers present.
    std::string fileManagers(std::initializer_list<const char*> names) const
    {
        // A new numbered folder per call, so a later PATH does not still find programs from an
        // earlier one; each program is an empty sh script that only needs to exist and be
        // executable.
        const fs::path bin = session.root() / "file-managers" / std::to_string(++folders_);
        fs::create_directories(bin);
        for (const char* name : names) {
            std::ofstream(bin / name) << "#!/bin/sh\n";
            fs::permissions(bin / name, fs::perms::owner_all);
        }
        return bin.string();
    }

    // The open action hands all paths to one call, in selection order, with no verb before them.
    Call openCall(const std::vector<fs::path>& selection) const
    {
        Call call;
        for (const auto& path : selection)
            call.push_back(path.string());
        return call;
    }

    // One "copy" call per path, sorted to match calls().
    std::vector<Call> copyCalls(const std::vector<fs::path>& selection) const
    {
        std::vector<Call> calls;
        for (const auto& path : selection)
            calls.push_back({"copy", path.string()});
        std::sort(calls.begin(), calls.end());
        return calls;
    }

    test::ScopedXdgSession session;
    FakeTolvane tolvane;
    // Declared after session and tolvane because members are initialized in declaration order and
    // this one reads both.
    FileManagerActions actions{tolvane.program(), session.dataHome(), session.configHome()};
    test::TemporaryDirectory volume;
    std::vector<fs::path> libraries;
};

TEST_F(FileManagerActionsTest, DolphinHandsEveryNameOverExactly)
{
    // GIO, unlike KIO, reads the program's path before it replaces "%%".
    FakeTolvane tolvane("fake bin 'q' $HOME \"x\"");
    // A second install into the same session folders, with the program at a path free of "%F".
    const FileManagerActions actions(tolvane.program(), session.dataHome(), session.configHome());
    actions.install();
    const fs::path menu = actions.folders().dolphin / "io.tolvane.Tolvane.desktop";
    // Zero-initialized so the mode test reads a defined value.
    struct stat status {};
    ASSERT_EQ(::stat(menu.c_str(), &status), 0);
    EXPECT_TRUE(status.st_mode & S_IXUSR) << "KDE ignores a service menu of the user's that is not executable";

    runDolphin(menu, "open", libraries);
    // One call holding every library; the copy that follows makes one call per library.
    EXPECT_EQ(tolvane.calls(), std::vector<Call>{openCall(libraries)});
    runDolphin(menu, "copy", libraries);
    EXPECT_EQ(tolvane.calls(), copyCalls(libraries));
}

TEST_F(FileManagerActionsTest, NemoHandsEveryNameOverExactly)
{
    const fs::path open = actions.folders().nemo / "io.tolvane.Tolvane.open.nemo_action";
    const fs::path copy = actions.folders().nemo / "io.tolvane.Tolvane.copy.nemo_action";
    // Both actions are limited to the fcpbundle extension.
    for (const auto& action : {open, copy})
        EXPECT_NE(test::readFile(action).find("\nExtensions=fcpbundle;\n"), std::string::npos);
    EXPECT_NE(test::readFile(copy).find("\nSelection=s\n"), std::string::npos) << "the copy takes one library";

    runNemo(open, libraries);
    EXPECT_EQ(tolvane.calls(), std::vector<Call>{openCall(libraries)});
    // The copy action takes a single selection, so each library runs on its own.
    for (const auto& library : libraries) {
        runNemo(copy, {library});
        EXPECT_EQ(tolvane.calls(), copyCalls({library}));
    }
}

TEST_F(FileManagerActionsTest, NautilusAndCajaScriptsHandEveryNameOverExactlyAndOnlyLibraries)
{
    const fs::path notes = volume / "Notes";
    fs::create_directories(notes);
    // GIO drops the "%" sequences from the arguments, so the scripts read the
    // listed paths, unless a name holds a line break; a name with both is the
    // one case neither account carries whole.
    std::vector<fs::path> oneLineNames;
    std::copy_if(libraries.begin(), libraries.end(), std::back_inserter(oneLineNames),
                 [](const fs::path& path) { return path.string().find('\n') == std::string::npos; });
    // Selections: every one-line name together, each library alone, and two libraries mixed with
    // the plain folder Notes.
    std::vector<std::vector<fs::path>> selections = {oneLineNames};
    for (const auto& library : libraries)
        selections.push_back({library});
    selections.push_back({libraries.front(), libraries.back(), notes});

    for (const auto& [folder, variable] : {std::pair{actions.folders().nautilus, "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"},
                                           std::pair{actions.folders().caja, "CAJA_SCRIPT_SELECTED_FILE_PATHS"}}) {
        SCOPED_TRACE(variable);
        const fs::path open = folder / "Open with Tolvane";
        const fs::path copy = folder / "Make a temporary copy";
        for (const auto& selection : selections) {
            std::vector<fs::path> chosen;
            // What tolvane should get: the selection without Notes.
            std::copy_if(selection.begin(), selection.end(), std::back_inserter(chosen),
                         [&](const fs::path& path) { return path != notes; });
            runScript(open, variable, volume.path(), selection);
            EXPECT_EQ(tolvane.calls(), std::vector<Call>{openCall(chosen)});
            runScript(copy, variable, volume.path(), selection);
            EXPECT_EQ(tolvane.calls(), copyCalls(chosen));
        }
        // With only Notes selected no call may reach tolvane.
        runScript(open, variable, volume.path(), {notes});
        EXPECT_TRUE(tolvane.calls().empty()) << "a folder that is no library is left alone";
    }
}

TEST_F(FileManagerActionsTest, TurningTheOptionOffRemovesEveryEntryAndNothingElse)
{
    // Entries owned by others, placed beside tolvane's, that removal must leave in place.
    const fs::path othersScript = actions.folders().nautilus.parent_path() / "Someone else's script";
    const fs::path othersAction = actions.folders().nemo / "someone-else.nemo_action";
    std::ofstream(othersScript) << "#!/bin/sh\n";
    std::ofstream(othersAction) << "[Nemo Action]\n";
    // A script left in Tolvane's folder under an older name goes at the next start.
    const fs::path stale = actions.folders().caja / "Open in Tolvane";
    fs::copy_file(actions.folders().caja / "Open with Tolvane", stale);
    // install returns true when it changed something; here it removes the stale script.
    EXPECT_TRUE(actions.install());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(actions.install()) << "a second start changes nothing";
    const fs::path menu = actions.folders().dolphin / "io.tolvane.Tolvane.desktop";
    // Clearing every execute bit gives install something to mend, which its true result shows.
    fs::permissions(menu, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::remove);
    EXPECT_TRUE(actions.install()) << "a service menu that lost its executable bit is mended";
    EXPECT_TRUE((fs::status(menu).permissions() & fs::perms::owner_exec) != fs::perms::none);

    // All four file managers present, so every entry is in play.
    test::ScopedEnvironment path("PATH", fileManagers({"dolphin", "nemo", "nautilus", "caja"}).c_str());
    DesktopIntegration integration(tolvane.program(), session.dataHome(), session.configHome());
    // Turning the option off removes every tolvane entry and tolvane's own script folders, while
    // the other scripts and actions stay.
    EXPECT_TRUE(integration.offerFileManagerActions(false));
    for (const auto& entry : actions.entries())
        EXPECT_FALSE(fs::exists(entry)) << entry;
    EXPECT_FALSE(fs::exists(actions.folders().nautilus));
    EXPECT_FALSE(fs::exists(actions.folders().caja));
    EXPECT_TRUE(fs::exists(othersScript));
    EXPECT_TRUE(fs::exists(othersAction));

    EXPECT_TRUE(integration.offerFileManagerActions(true));
    for (const auto& entry : actions.entries())
        EXPECT_TRUE(fs::exists(entry)) << entry;
}

TEST_F(FileManagerActionsTest, OnlyTheFileManagersThatArePresentGetEntries)
{
    // Starts with no entries, so each count below reflects only what the PATH in force allows.
    ASSERT_TRUE(actions.remove());
    // Counts the entries that exist and sit directly in folder.
    const auto under = [&](const fs::path& folder) {
        const auto all = actions.entries();
        return std::count_if(all.begin(), all.end(), [&](const fs::path& p) { return p.parent_path() == folder && fs::exists(p); });
    };
    DesktopIntegration integration(tolvane.program(), session.dataHome(), session.configHome());
    {
        test::ScopedEnvironment path("PATH", fileManagers({"nemo"}).c_str());
        EXPECT_TRUE(integration.offerFileManagerActions(true));
        // Two Nemo entries: open and copy.
        EXPECT_EQ(under(actions.folders().nemo), 2);
        EXPECT_FALSE(fs::exists(actions.folders().dolphin / "io.tolvane.Tolvane.desktop"));
        EXPECT_FALSE(fs::exists(actions.folders().nautilus));
        EXPECT_FALSE(fs::exists(actions.folders().caja));
    }
    {
        // Caja installed since, Nemo removed: the next start follows.
        test::ScopedEnvironment path("PATH", fileManagers({"caja"}).c_str());
        // Caja now gets its two scripts and the Nemo entries are removed.
        EXPECT_TRUE(integration.offerFileManagerActions(true));
        EXPECT_EQ(under(actions.folders().caja), 2);
        EXPECT_EQ(under(actions.folders().nemo), 0);
    }
}

} // namespace
} // namespace tolvane
