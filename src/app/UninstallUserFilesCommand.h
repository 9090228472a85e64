// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

namespace tolvane {

// `tolvane --uninstall-user-files`: removes everything Tolvane wrote into the
// user's folders (preferences, recent list, logs, login item, file-manager
// entries, the launcher and the desktop files a build tree wrote) and takes
// back its claim on libraries in the user's list of default applications.
// Libraries and temporary copies are left where they are.
class UninstallUserFilesCommand {
public:
    explicit UninstallUserFilesCommand(std::FILE* out = stdout) : out_(out) {}

    int run();

private:
    std::FILE* out_;
};

} // namespace tolvane
