#pragma once

#include <filesystem>
#include <string>

namespace tolvane {

// The user the process runs as.
class UserAccount {
public:
    // The login name of the effective user; $USER when the account database has none.
    static std::string name();

    // The person's name from the account database; empty when it has none.
    static std::string fullName();

    // $HOME, else the account's home folder.
    static std::filesystem::path home();

    // Replaces a leading "~" or "~NAME" by the home folder of this user or of
    // NAME. Anything else, and "~NAME" for an unknown NAME, stays as it is.
    static std::string expandTilde(const std::string& path);
};

} // namespace tolvane
