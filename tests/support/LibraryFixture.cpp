/*
 * Builds library packages on disk for tests. Every write goes through writeBytes, which creates
 * parent folders, or through writePropertyList, and either one throws when it fails. The builder
 * methods return *this so that calls can be chained, as typical() does. File contents come from
 * contentsFor, so a test can rebuild the expected bytes of any copied file. The size and count
 * queries walk the package afresh on each call.
 */
#include "support/LibraryFixture.h"

#include "platform/PlistValue.h"
#include "platform/PropertyListWriter.h"

#include <fstream>
#include <stdexcept>

namespace tolvane::test {

namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& path, std::string_view bytes)
{
    // Parent folders are made first, so a deep relative path such as an event's render file needs
    // no earlier setup.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writePropertyList(const fs::path& path, const PlistValue& value)
{
    if (!PropertyListWriter::writeAtomically(path, value, PropertyListWriter::Format::Xml))
        throw std::runtime_error("cannot write " + path.string());
}

template <typename Visit>
void forEachRegularFile(const fs::path& root, Visit visit, bool skipHidden = false)
{
    // The iterator does not descend through directory links, so the ".fcpcache" link back to the
    // package is not walked in a loop.
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        // The name is checked before the file type, so hidden files are skipped along with the
        // whole contents of hidden folders.
        if (skipHidden && entry->path().filename().string().starts_with('.')) {
            entry.disable_recursion_pending();
            continue;
        }
        // This test follows links, so the symlink check is what keeps linked files out of the
        // sums.
        if (entry->is_regular_file() && !entry->is_symlink())
            visit(*entry);
    }
}

} // namespace

LibraryFixture::LibraryFixture(fs::path path) : path_(std::move(path))
{
    fs::create_directories(path_);
}

LibraryFixture LibraryFixture::empty(const fs::path& package)
{
    return LibraryFixture(package);
}

LibraryFixture LibraryFixture::typical(const fs::path& package)
{
    LibraryFixture library(package);
    // The lock file together with "__Sync__" marks the library as cleanly closed.
    library.addLockFile().setSync(true);
    library.addFile("CurrentVersion.flexolibrary", 102400);
    library.addFile("CurrentVersion.plist", 322);
    library.addText("Settings.plist", PropertyListWriter::serialize(
        PlistValue::dictionary({{"libraryID", PlistValue::string("C60CA724-BC9C-47B9-BF22-97CBCA30D396")}}),
        PropertyListWriter::Format::Xml));
    library.addEvent("11-30-25");
    // A project keeps a database of the same name one level further down; it is no event.
    library.addFile("11-30-25/Project/CurrentVersion.fcpevent", 139264);
    library.addFile("11-30-25/Original Media/clip.mov", 4096);
    // The target "." resolves against the folder holding the link, which is the package itself.
    fs::create_directory_symlink(".", package / ".fcpcache");
    return library;
}

LibraryFixture& LibraryFixture::addEvent(const std::string& name)
{
    addFile(name + "/CurrentVersion.fcpevent", 122880);
    const std::string renders = name + "/Render Files/";
    addFile(renders + "High Quality Media/084D2101F7E0957322638FA3EF40BC30/Frame 0 - 1023", 52);
    addFile(renders + "High Quality Media/084D2101F7E0957322638FA3EF40BC30/Info.plist", 1718);
    addFile(renders + "Peaks Data/E9EC011A36AD0943E4A3381A854488EA/Frame 0 - 1023", 28736);
    addFile(renders + "Thumbnail Media/13C005B7D7B02A12FE13F413FE697165/Frame 0 - 1023", 30736);
    addFile(renders + "Thumbnail Media/13C005B7D7B02A12FE13F413FE697165/Info.plist", 1633);
    return *this;
}

std::string LibraryFixture::contentsFor(const std::string& relative, std::uint64_t size)
{
    // Hashes the path byte by byte into a 32-bit state, then steps it as a linear congruential
    // generator and keeps each step's top eight bits. The same path always gives the same bytes, a
    // larger size extends the same prefix, and size 0 gives an empty string.
    std::uint32_t state = 2166136261u;
    for (unsigned char c : relative)
        state = (state ^ c) * 16777619u;
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

LibraryFixture& LibraryFixture::addFile(const std::string& relative, std::uint64_t size)
{
    writeBytes(path_ / relative, contentsFor(relative, size));
    return *this;
}

LibraryFixture& LibraryFixture::addText(const std::string& relative, std::string_view contents)
{
    writeBytes(path_ / relative, contents);
    return *this;
}

LibraryFixture& LibraryFixture::addLockFile()
{
    // The file is written empty, which is enough for it to exist.
    return addText(".lock", "");
}

LibraryFixture& LibraryFixture::setSync(bool present)
{
    if (present)
        fs::create_directories(path_ / "__Sync__");
    else
        fs::remove_all(path_ / "__Sync__");
    return *this;
}

LibraryFixture& LibraryFixture::setOwnerPropertyList(const std::string& user, const std::string& host)
{
    writePropertyList(path_ / ".lock-info",
                      PlistValue::dictionary({
                          {"FFFileLockIdentifier", PlistValue::data({0x8a, 0xaa, 0xbf, 0xa1, 0x0b, 0xed})},
                          {"hostname", PlistValue::string(host)},
                          {"user", PlistValue::string(user)},
                      }));
    return *this;
}

LibraryFixture& LibraryFixture::setOwnerText(std::string_view contents)
{
    return addText(".lockinfo", contents);
}

LibraryFixture& LibraryFixture::setSettings(const std::string& cacheFolderName, const std::string& cacheLocation)
{
    // Replaces the whole file, keeping the same libraryID that typical() writes.
    writePropertyList(path_ / "Settings.plist",
                      PlistValue::dictionary({
                          {"cacheFolderName", PlistValue::string(cacheFolderName)},
                          {"cacheLocation", PlistValue::string(cacheLocation)},
                          {"libraryID", PlistValue::string("C60CA724-BC9C-47B9-BF22-97CBCA30D396")},
                      }));
    return *this;
}

std::uint64_t LibraryFixture::totalBytes() const
{
    std::uint64_t total = 0;
    forEachRegularFile(path_, [&](const fs::directory_entry& entry) { total += entry.file_size(); });
    return total;
}

std::uint64_t LibraryFixture::visibleBytes() const
{
    std::uint64_t total = 0;
    // Compared with totalBytes, this leaves out ".lock", ".lock-info", ".lockinfo" and everything
    // under hidden folders.
    forEachRegularFile(path_, [&](const fs::directory_entry& entry) { total += entry.file_size(); }, true);
    return total;
}

std::uint64_t LibraryFixture::fileCount() const
{
    std::uint64_t count = 0;
    // Zero-length files such as ".lock" count here too.
    forEachRegularFile(path_, [&](const fs::directory_entry&) { ++count; });
    return count;
}

} // namespace tolvane::test
