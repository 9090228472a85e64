#pragma once

#include <filesystem>

namespace tolvane {

// The per-user folders of the XDG base directory and user-dirs conventions,
// below the account's home folder. Each reads its variable at the moment of
// the call, so tests can point them at temporary folders; a relative or empty
// value counts as unset.
class XdgDirectories {
public:
    static std::filesystem::path configHome();  // $XDG_CONFIG_HOME, default ~/.config
    static std::filesystem::path dataHome();    // $XDG_DATA_HOME, default ~/.local/share
    static std::filesystem::path videos();      // XDG_VIDEOS_DIR from the environment or user-dirs.dirs, default ~/Videos
};

} // namespace tolvane
