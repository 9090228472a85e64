#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

#include <filesystem>
#include <string>

namespace tolvane::test {

// A home of its own for one test: HOME and every XDG base folder point into
// a temporary folder, the system folders included, and no desktop is named,
// so nothing the test does reaches the real user's or the system's files.
// GIO reads these variables once per process: a test that uses GIO must make
// its session before the first GIO call (ctest runs each test in a process
// of its own).
class ScopedXdgSession {
public:
    ScopedXdgSession();

    std::filesystem::path configHome() const { return root_.path() / "config"; }
    std::filesystem::path dataHome() const { return root_.path() / "data"; }
    std::filesystem::path runtimeDir() const { return root_.path() / "runtime"; }
    const std::filesystem::path& root() const { return root_.path(); }

    // Installs a desktop entry "<id>.desktop" under the data folder, declaring the given MIME types.
    std::filesystem::path installApplication(const std::string& id, const std::string& mimeTypes) const;

private:
    TemporaryDirectory root_;
    ScopedEnvironment home_{"HOME", (root_.path() / "home").c_str()};
    ScopedEnvironment config_{"XDG_CONFIG_HOME", (root_.path() / "config").c_str()};
    ScopedEnvironment data_{"XDG_DATA_HOME", (root_.path() / "data").c_str()};
    ScopedEnvironment cache_{"XDG_CACHE_HOME", (root_.path() / "cache").c_str()};
    ScopedEnvironment state_{"XDG_STATE_HOME", (root_.path() / "state").c_str()};
    ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", (root_.path() / "runtime").c_str()};
    ScopedEnvironment configDirs_{"XDG_CONFIG_DIRS", (root_.path() / "system-config").c_str()};
    ScopedEnvironment dataDirs_{"XDG_DATA_DIRS", (root_.path() / "system-data").c_str()};
    ScopedEnvironment desktop_{"XDG_CURRENT_DESKTOP", nullptr};
};

} // namespace tolvane::test
