/*
 * Reads and writes the small files inside a library package. The open state comes from taking and
 * releasing the package's lock through LibraryLock, then checking for "__Sync__"; the lock owner
 * comes from the property-list owner file, else the text one, each read under a size cap.
 * numEvents lists the package and counts items holding the event database. The two writes create
 * the marker and strip the cache keys from Settings.plist, returning AtomicFile errors, while the
 * probes turn file-system errors into neutral answers and print listing errors to standard error.
 */
#include "probe/LibraryBundle.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "platform/UnicodeText.h"
#include "probe/LibraryLock.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSyncName = "__Sync__";
constexpr const char* kLockInfoPlistName = ".lock-info";
constexpr const char* kLockInfoTextName = ".lockinfo";
constexpr const char* kEventDatabaseName = "CurrentVersion.fcpevent";
constexpr const char* kSettingsName = "Settings.plist";

// An owner file holds two short names; anything much larger is not one.
constexpr std::size_t kMaxOwnerFileBytes = 64 * 1024;

// stat follows links, so a link to an existing item counts, and any error, not only absence,
// answers false.
bool itemExists(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Only spaces and tabs are trimmed; text made only of them gives an empty view.
std::string_view trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The text up to the first line or paragraph separator; expects valid UTF-8.
std::string_view firstLine(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // These are the ASCII line feed through carriage return.
        if (byte >= 0x0A && byte <= 0x0D)
            return text.substr(0, i);
        // At the last byte next is 0, so a trailing lead byte cannot match; the three-byte check
        // separately needs i + 2 in range.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && next == 0x85)  // next line
            return text.substr(0, i);
        if (byte == 0xE2 && next == 0x80 && i + 2 < text.size()) {
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if (third == 0xA8 || third == 0xA9)  // line and paragraph separators
                return text.substr(0, i);
        }
    }
    return text;
}

// Always answers at least one field: text without a comma gives itself, and a trailing comma gives
// an empty last field, so "ann,host," gives "ann", "host" and "".
std::vector<std::string_view> splitAtCommas(std::string_view line)
{
    std::vector<std::string_view> fields;
    while (true) {
        const auto comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

std::optional<LockOwner> ownerFromPropertyList(const fs::path& path)
{
    // The limits bound size, nesting depth and value count for a file that should hold two names.
    PropertyListReader::Limits limits;
    limits.maxBytes = kMaxOwnerFileBytes;
    limits.maxDepth = 16;
    limits.maxValues = 4096;
    const auto contents = PropertyListReader::readFile(path, limits);
    // An unreadable, malformed or non-dictionary file answers nothing, which sends readLockInfo on
    // to the text file.
    if (!contents || !contents.value().isDictionary())
        return std::nullopt;
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const PlistValue* value = contents.value().find(key);
        // A key whose value is not a string counts as absent; a dictionary with neither key still
        // answers an owner, with both fields empty.
        if (const std::string* string = value ? value->asString() : nullptr)
            return *string;
        return std::nullopt;
    };
    return LockOwner{text("user"), text("hostname")};
}

// "user,host" on the first line. A line without a comma names the user alone.
LockOwner ownerFromText(const fs::path& path)
{
    const auto contents = BoundedFile::read(path, kMaxOwnerFileBytes);
    // An oversized, unreadable or invalid UTF-8 file gives an owner with nothing known; the UTF-8
    // check is what firstLine relies on.
    if (!contents || !UnicodeText::isValidUtf8(contents.value()))
        return {};
    std::string_view text = contents.value();
    // A leading UTF-8 byte-order mark is dropped so it does not become part of the user name.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const auto fields = splitAtCommas(firstLine(text));
    LockOwner owner;
    const std::string_view user = trimSpacesAndTabs(fields[0]);
    // openBy is set whenever there is a comma, even with a blank user field, so "  ,host" gives an
    // empty user and "host"; a blank line without a comma sets neither.
    if (fields.size() >= 2 || !user.empty())
        owner.openBy = UnicodeText::capitalized(user);
    if (fields.size() >= 2)
        owner.openOn = std::string(trimSpacesAndTabs(fields[1]));
    return owner;
}

void printListingError(const fs::path& library, int code)
{
    // The message comes from the system error category for the saved errno value.
    std::fprintf(stderr, "The folder “%s” could not be listed: %s\n", library.c_str(),
                 std::system_category().message(code).c_str());
}

} // namespace

namespace {

// After trying the lock of a package, and letting it go: whether it was
// closed cleanly, known by its "__Sync__".
LibraryOpenState openStateAfter(LibraryLock::State lock, int folderFd, const char* syncPath)
{
    // A missing lock file answers Closed and a refused lock Open without looking further; only a
    // lock this process obtained leads on to the "__Sync__" check.
    switch (lock) {
    case LibraryLock::State::NoLockFile:
        return LibraryOpenState::Closed;
    case LibraryLock::State::Refused:
        return LibraryOpenState::Open;
    case LibraryLock::State::Held:
        break;
    }
    struct stat status {};
    // With the lock obtained and already released by the caller, a present "__Sync__" means
    // Closed; if it is absent or cannot be checked, Unsure. With AT_FDCWD the full path is used as
    // given.
    return ::fstatat(folderFd, syncPath, &status, 0) == 0 ? LibraryOpenState::Closed : LibraryOpenState::Unsure;
}

} // namespace

LibraryOpenState LibraryBundle::libraryOpenState(const fs::path& library)
{
    // The lock goes at the end of this statement, before "__Sync__" is looked at.
    const auto lock = LibraryLock::take(library).state();
    // The path temporary lives until the end of this statement, so the pointer from c_str stays
    // valid through the call.
    return openStateAfter(lock, AT_FDCWD, (library / kSyncName).c_str());
}

LibraryOpenState LibraryBundle::libraryOpenStateAt(int packageFd)
{
    // The LibraryLock temporary is destroyed once state() is read, releasing the lock before
    // "__Sync__" is looked up relative to packageFd.
    const auto lock = LibraryLock::takeAt(packageFd).state();
    return openStateAfter(lock, packageFd, kSyncName);
}

LockOwner LibraryBundle::readLockInfo(const fs::path& library)
{
    // The property-list file wins whenever it parses as a dictionary, even if it names nobody.
    if (auto owner = ownerFromPropertyList(library / kLockInfoPlistName))
        return *owner;
    return ownerFromText(library / kLockInfoTextName);
}

int LibraryBundle::numEvents(const fs::path& library)
{
    // A missing package answers 0 without printing anything.
    if (!itemExists(library))
        return 0;
    const int fd = ::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A package that vanished after the test above is simply missing.
        if (errno != ENOENT)
            printListingError(library, errno);
        return 0;
    }
    // On success fdopendir takes over fd, so from here it is closed only through closedir; on
    // failure it is still ours and is closed below.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        printListingError(library, errno);
        ::close(fd);
        return 0;
    }
    int count = 0;
    while (true) {
        // errno is cleared before each readdir because a null result means either the end or an
        // error, told apart only by errno afterwards.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        // Skips "." and ".." along with every hidden item.
        if (entry->d_name[0] == '.')
            continue;
        const std::string database = std::string(entry->d_name) + "/" + kEventDatabaseName;
        struct stat status {};
        // fstatat resolves the name relative to the package descriptor and follows links; every
        // entry is tried whatever its type, and one without the database is simply not counted.
        if (::fstatat(fd, database.c_str(), &status, 0) == 0)
            ++count;
    }
    const int listingError = errno;
    ::closedir(listing);
    if (listingError != 0) {
        printListingError(library, listingError);
        // A listing error discards the partial count and answers 0.
        return 0;
    }
    return count;
}

Result<std::monostate, AtomicFile::Error> LibraryBundle::addTLVNMarkerWithPath(const fs::path& library)
{
    // The marker is an empty file; its existence alone is what libraryHasTLVNMarker tests.
    return AtomicFile::write(library / kMarkerName, "");
}

bool LibraryBundle::libraryHasTLVNMarker(const fs::path& library)
{
    return itemExists(library / kMarkerName);
}

Result<std::monostate, AtomicFile::Error> LibraryBundle::removeExternalCacheWithPath(const fs::path& library)
{
    using Answer = Result<std::monostate, AtomicFile::Error>;
    const fs::path settingsPath = library / kSettingsName;
    // No settings file means nothing to detach, which is success.
    if (!itemExists(settingsPath))
        return Answer::success({});
    auto settings = PropertyListReader::readFile(settingsPath);
    // Only an unreadable file is a failure, reported as EIO; a file that reads but does not parse,
    // or is no dictionary, is left alone and counts as success.
    if (!settings && settings.error() == PropertyListReader::Error::Unreadable)
        return Answer::failure({EIO, "“" + settingsPath.string() + "” could not be read"});
    if (!settings || !settings.value().isDictionary())
        return Answer::success({});
    settings.value().remove("cacheFolderName");
    settings.value().remove("cacheLocation");
    // Both cache keys are removed whether or not they were present, and the file is rewritten as
    // XML whatever its former format.
    return PropertyListWriter::writeAtomically(settingsPath, settings.value(), PropertyListWriter::Format::Xml);
}

} // namespace tolvane
