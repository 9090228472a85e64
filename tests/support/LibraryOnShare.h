#pragma once

#include "support/LibraryFixture.h"
#include "support/SimulatedShare.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tolvane::test {

// A typical library in `root`/served, reached through the simulated share
// mounted at `root`/share, with `renderFiles` render files of 64 KB more so
// that a copy of it takes a while on a slow share.
struct LibraryOnShare {
    // Nothing, with the reason in `whyNot`, where FUSE cannot mount here.
    static std::optional<LibraryOnShare> mount(const std::filesystem::path& root, const std::string& name,
                                               int renderFiles, const SimulatedShare::Options& options,
                                               std::string& whyNot);

    // The library as the share shows it.
    std::filesystem::path path() const { return share->mountPoint() / served.path().filename(); }

    // The library on the server's side, where the test changes it behind the share.
    LibraryFixture served;
    std::unique_ptr<SimulatedShare> share;
};

} // namespace tolvane::test
