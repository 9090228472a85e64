#include "platform/BookmarkWriter.h"
#include "platform/PropertyListWriter.h"
#include "recents/FCPRecentLibraries.h"
#include "fcp-standin/FCPRecentLibrariesWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Feeds each input to the reader as Final Cut Pro's preference file, then has
// the writer record a library in it as the editor's stand-in does. Bookmarks
// that name the folders made below reach every acceptance test: a present
// library, a temporary copy, a library in the Trash.
//
// Seeds: TOLVANE_FUZZ_WRITE_SEEDS=DIR FCPRecentLibrariesFuzzer -runs=0 writes
// preference files naming those libraries, in both encodings, into DIR.

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

const fs::path& root()
{
    static const fs::path folder = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        return base / ("tolvane-fuzz-recents-" + std::to_string(getuid()));
    }();
    return folder;
}

fs::path present() { return root() / "Libraries/Present.fcpbundle"; }
fs::path copy() { return root() / "Libraries/Copy.fcpbundle"; }
fs::path trashed() { return root() / "data/Trash/files/Trashed.fcpbundle"; }
fs::path input() { return root() / "com.apple.FinalCut.plist"; }

void writeSeeds(const fs::path& folder)
{
    PlistValue::Array recents;
    for (const auto& library : {present(), copy(), trashed(), root() / "Libraries/Gone.fcpbundle", present()})
        recents.push_back(PlistValue::data(BookmarkWriter::bookmarkForPath(library.string())));
    recents.push_back(PlistValue::dictionary(
        {{"Bookmark", PlistValue::data(BookmarkWriter::bookmarkForPath(present().string()))}}));
    recents.push_back(PlistValue::string(present().string()));
    const auto file = PlistValue::dictionary({{"FFRecentLibraries", PlistValue::array(recents)},
                                              {"FFLastLibraryPath", PlistValue::string("x")}});
    fs::create_directories(folder);
    std::ofstream(folder / "recents.bplist", std::ios::binary)
        << PropertyListWriter::serialize(file, PropertyListWriter::Format::Binary);
    std::ofstream(folder / "recents.xml", std::ios::binary)
        << PropertyListWriter::serialize(file, PropertyListWriter::Format::Xml);
}

bool isPlainAbsolutePath(const fs::path& path)
{
    if (!path.is_absolute())
        return false;
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fs::create_directories(present());
    fs::create_directories(copy());
    std::ofstream(copy() / ".tlvn");
    fs::create_directories(trashed());
    setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
    if (const char* seeds = std::getenv("TOLVANE_FUZZ_WRITE_SEEDS"))
        writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (FILE* file = std::fopen(input().c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const auto libraries = FCPRecentLibraries::readFCPRecentLibraryURLs(input().string());
    for (const auto& library : libraries) {
        // Only what the reader accepts may come out of it.
        if (!isPlainAbsolutePath(library) || !fs::exists(library) || fs::exists(library / ".tlvn")
            || library == trashed())
            std::abort();
    }
    // A file that gave libraries can be recorded in; afterwards the recorded
    // library is the reader's last (the editor's first) and is there once.
    const bool recorded = FCPRecentLibrariesWriter::noteRecentLibrary(input(), present()).ok();
    if (!libraries.empty() && !recorded)
        std::abort();
    if (recorded) {
        const auto after = FCPRecentLibraries::readFCPRecentLibraryURLs(input().string());
        if (after.empty() || after.back() != present() || std::count(after.begin(), after.end(), present()) != 1)
            std::abort();
    }
    return 0;
}
