// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace tolvane {

// The program that entries written into the user's folders (desktop entry,
// login item, file-manager entries) run. An installed Tolvane is run where it
// was installed. One started from a build tree is run through a link in the
// user's data folder that each start points at the running executable, so a
// rebuild elsewhere, or a build tree removed and made again, keeps them valid,
// and their TryExec hides them while no build is there.
class StableLauncher {
public:
    // The running executable, $XDG_DATA_HOME.
    StableLauncher();
    StableLauncher(std::filesystem::path executable, std::filesystem::path dataHome);

    // Whether the executable sits in a prefix that holds its desktop entry
    // (PREFIX/bin/tolvane beside PREFIX/share/applications/io.tolvane.Tolvane.desktop).
    bool installed() const;

    // What the entries run.
    std::filesystem::path path() const;

    // The link in the user's data folder.
    std::filesystem::path linkPath() const;

    // From a build tree, points the link at the executable; installed, removes
    // a link that a build tree left. Answers whether anything changed. Failures
    // are logged.
    bool place() const;

    // Removes the link; answers whether it was there.
    bool remove() const;

private:
    std::filesystem::path executable_;
    std::filesystem::path dataHome_;
};

} // namespace tolvane
