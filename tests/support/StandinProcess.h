#pragma once

#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

enum class StandinOwnerFiles { PropertyList, Text, Both, None };

// Whom the stand-in names as the owner of what it holds, and in which files.
struct StandinOwner {
    std::string user = "editor";
    std::string host = "edit-bay";
    StandinOwnerFiles files = StandinOwnerFiles::PropertyList;
};

// The editor's stand-in (tools/fcp-standin) run as a second process that
// holds libraries open: the flock on ".lock", the owner files, no "__Sync__".
// hold() returns once every library is held, as the stand-in reports through
// a pipe; release() and crash() return once the process has ended.
class StandinProcess {
public:
    using OwnerFiles = StandinOwnerFiles;
    using Owner = StandinOwner;

    StandinProcess() = default;
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Throws, with the stand-in's reason, when a library cannot be held.
    void hold(const std::filesystem::path& library, const Owner& owner = {});
    void hold(const std::vector<std::filesystem::path>& libraries, const Owner& owner = {});
    // Closes cleanly: "__Sync__" is back and the lock is free.
    void release();
    // Quits as a crash would: the lock is free but "__Sync__" stays away.
    void crash();
    bool holding() const { return process_.has_value(); }

    // The stand-in records what it holds in the editor's preference file under
    // this folder, its XDG_CONFIG_HOME; unless set, a temporary one of its
    // own, so that tests never touch the user's files.
    void setConfigHome(std::filesystem::path folder) { configHome_ = std::move(folder); }
    // The next hold changes a file in each library, as saving edits does.
    void setEditing(bool editing) { editing_ = editing; }

    // Dates the owner files the stand-in wrote as if it had taken the library at that moment.
    static void dateOwnerFiles(const std::filesystem::path& library, std::time_t seconds);

    static std::filesystem::path executable();
    // Installs the stand-in's desktop entry, under the editor's name, into
    // dataHome/applications; extra arguments go before the libraries.
    static std::filesystem::path installDesktopEntry(const std::filesystem::path& dataHome,
                                                     const std::vector<std::string>& extraArguments = {});

private:
    void stop(int signal);

    std::optional<Subprocess> process_;
    std::optional<std::filesystem::path> configHome_;
    bool editing_ = false;
    std::unique_ptr<TemporaryDirectory> privateConfigHome_;
};

} // namespace tolvane::test
