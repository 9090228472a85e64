/*
 * Builds a typical library on the server side, adds extra render files, then mounts the simulated
 * share over it.
 */
#include "support/LibraryOnShare.h"

namespace tolvane::test {

namespace fs = std::filesystem;

std::optional<LibraryOnShare> LibraryOnShare::mount(const fs::path& root, const std::string& name, int renderFiles,
                                                    const SimulatedShare::Options& options, std::string& whyNot)
{
    fs::create_directories(root / "share");
    auto library = LibraryFixture::typical(root / "served" / name);
    for (int i = 0; i < renderFiles; ++i)
        library.addFile("Render Files/" + std::to_string(i) + ".mov", 64 * 1024);
    auto share = SimulatedShare::mount(root / "served", root / "share", options, whyNot);
    // On failure the served library stays on disk and only the reason in `whyNot` says why.
    if (!share)
        return std::nullopt;
    return LibraryOnShare{std::move(library), std::move(share)};
}

} // namespace tolvane::test
