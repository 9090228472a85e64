/*
 * Answers questions about files and places: folder sizes, free names, whether a path lies in a
 * Trash or on a mounted volume, and whether a library path can be opened. `measure` runs on the
 * background pool and stats the path; for a folder it runs a DirectorySizeWalk on its own thread
 * and on helpers, stopped through the flag the returned Disposable sets. Free names come from one
 * loop, `searchFreeName`, which builds numbered candidates and lets a given attempt probe, create
 * or rename to each one. Volume checks split the path and match known mount places before asking
 * the mount table.
 */
#include "files/FileUtilities.h"

#include "base/BackgroundPool.h"
#include "base/BackgroundQuery.h"
#include "base/Localized.h"
#include "files/DirectorySizeWalk.h"
#include "files/QuietOpener.h"
#include "files/RequestParallelism.h"
#include "platform/Alerts.h"
#include "platform/FileSystemLane.h"
#include "platform/MountTable.h"
#include "platform/PathComponents.h"
#include "platform/TrashLocations.h"
#include "platform/UserAccount.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <atomic>
#include <fcntl.h>
#include <climits>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

using FileErrors = FileUtilities::FileErrors;
using SizeObserver = Observer<std::uint64_t, FileErrors>;

// Readers of one walk. A cold walk waits on the disk for every folder and
// inode block, and four readers keep enough requests in flight; on a warm
// cache two processors are already saturated, so more would gain nothing.
constexpr unsigned kWalkingThreads = 4;

void measure(const std::string& path, const SizeObserver& observer, const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    auto expanded = UserAccount::expandTilde(path);
    struct statx status {};
    // AT_SYMLINK_NOFOLLOW makes a link to a folder count as the link, not as the folder it points
    // to.
    if (::statx(AT_FDCWD, expanded.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE, &status)
        != 0) {
        observer.failed(FileErrors::BadEnumeration);
        return;
    }
    if (!S_ISDIR(status.stx_mode)) {
        // A file is its own size; anything else that is no folder has no contents to count.
        if (!cancelled->load()) {
            observer.next(S_ISREG(status.stx_mode) ? status.stx_size : 0);
            observer.completed();
        }
        return;
    }
    // The descriptor passes to the walk, which closes it through its root handle.
    int folder = QuietOpener().openAt(AT_FDCWD, expanded.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        observer.failed(FileErrors::BadEnumeration);
        return;
    }
    // Both callbacks run on whichever reader thread triggers them, not on the thread that
    // subscribed.
    auto walk = std::make_shared<DirectorySizeWalk>(
        folder, cancelled, [observer](std::uint64_t total) { observer.next(total); },
        [observer](std::uint64_t total) {
            observer.next(total);
            observer.completed();
        });
    // The helpers are threads of the walk's own rather than pool tasks, so a
    // long walk never holds up a copy queued behind it on the pool.
    std::vector<std::thread> helpers;
    // The calling thread is the first reader, so only readers minus one helpers are started; with
    // one reader or fewer, none are.
    const unsigned readers = RequestParallelism::forPaths(kWalkingThreads, {expanded});
    for (unsigned helper = 1; helper < readers; ++helper) {
        try {
            helpers.emplace_back([walk] { walk->work(); });
        } catch (const std::system_error&) {
            break;  // out of threads: fewer readers do the same work
        }
    }
    // This thread joins every helper before returning, so no helper outlives the call.
    walk->work();
    for (auto& helper : helpers)
        helper.join();
}

// Example: "/mnt/usb/docs" gives "", "mnt", "usb" and "docs"; the leading slash yields the empty
// component at index 0 that the volume checks expect.
std::vector<std::string> splitAtSlashes(const std::string& path)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    for (;;) {
        auto slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return components;
        start = slash + 1;
    }
}

// A volume found by where it lies: its root folder, its name, and whether it
// counts as mounted when its root is a mount point or merely when it exists
// (GIO's shares are folders of one file system of their own).
struct PlacedVolume {
    std::string root;
    std::string name;
    bool mountedWhenPresent = false;
};

// The Linux places where removable and network volumes are mounted.
std::optional<PlacedVolume> linuxVolume(const std::vector<std::string>& components)
{
    auto from = [&](std::size_t count, bool mountedWhenPresent) -> std::optional<PlacedVolume> {
        // A non-empty component is needed at `count`, so "/mnt/" alone names no volume.
        if (components.size() <= count || components[count].empty())
            return std::nullopt;
        std::string root;
        // Example: for "/mnt/usb/docs" and a count of 2, the root is "/mnt/usb" and the name is
        // "usb".
        for (std::size_t i = 1; i <= count; ++i)
            root += "/" + components[i];
        return PlacedVolume{root, components[count], mountedWhenPresent};
    };
    auto user = UserAccount::name();
    if (components.size() > 2 && components[1] == "mnt")
        return from(2, false);
    if (components.size() > 3 && components[1] == "media" && components[2] == user)
        return from(3, false);
    if (components.size() > 4 && components[1] == "run" && components[2] == "media" && components[3] == user)
        return from(4, false);
    // GIO shares lie in "/run/user/<uid>/gvfs/<share>", matched against this process's own user
    // id.
    if (components.size() > 5 && components[1] == "run" && components[2] == "user"
        && components[3] == std::to_string(::getuid()) && components[4] == "gvfs")
        return from(5, true);
    return std::nullopt;
}

// `text` cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cutAtCharacter(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    // Steps back over UTF-8 continuation bytes (10xxxxxx). Example: "aé" is 'a', 0xC3, 0xA9; cut
    // to 2 bytes, text[2] is a continuation byte, so end becomes 1 and only "a" is kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// What one attempt at a name answers: 0 when the name is had, EEXIST when it
// is taken, otherwise why it cannot be had.
using Attempt = std::function<int(const std::filesystem::path&)>;

Result<std::filesystem::path, FileUtilities::NameError> searchFreeName(const FileUtilities::FreeName& name,
                                                                        const Attempt& attempt)
{
    using Answer = Result<std::filesystem::path, FileUtilities::NameError>;
    // The limit is in bytes, as is every length below, so a multi-byte name reaches it sooner than
    // its character count suggests.
    const std::size_t limit = FileUtilities::maximumNameLength(name.folder);
    for (unsigned n = 0; n < FileUtilities::kMaxCandidates; ++n) {
        // Example: base "Report", an empty tail and ".txt" give "Report.txt", then "Report-1.txt",
        // "Report-2.txt" and so on.
        const std::string ending = name.tail + (n == 0 ? std::string() : "-" + std::to_string(n)) + name.extension;
        // When the ending alone fills the limit, no byte of the base would fit, so the search
        // gives up.
        if (ending.size() >= limit)
            return Answer::failure({ENAMETOOLONG, name.folder / (name.base + ending)});
        // Only the base is shortened: with a 255-byte limit and the 6-byte ending "-1.txt", the
        // base is cut to 249 bytes.
        const auto candidate = name.folder / (cutAtCharacter(name.base, limit - ending.size()) + ending);
        const int error = attempt(candidate);
        if (error == 0)
            return Answer::success(candidate);
        // Any answer other than "taken" stops the search at once with that error and candidate.
        if (error != EEXIST)
            return Answer::failure({error, candidate});
    }
    return Answer::failure({EEXIST, name.folder / (name.base + name.tail + name.extension)});
}

} // namespace

std::string FileUtilities::NameError::description() const
{
    return std::error_code(code, std::generic_category()).message() + ": " + path.string();
}

FileUtilities::FreeName FileUtilities::FreeName::of(const std::filesystem::path& path)
{
    // Example: "/docs/Report.v2.txt" gives folder "/docs", base "Report.v2" and extension ".txt";
    // a name like ".profile" keeps its dot in the base and has no extension.
    return {path.parent_path(), path.stem().string(), {}, path.extension().string()};
}

std::size_t FileUtilities::maximumNameLength(const std::filesystem::path& folder)
{
    // pathconf answers -1 on error or when there is no limit; then statfs's name length is tried,
    // and NAME_MAX is the last resort.
    const auto fromPathconf = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (fromPathconf > 0)
        return static_cast<std::size_t>(fromPathconf);
    struct statfs system {};
    if (::statfs(folder.c_str(), &system) == 0 && system.f_namelen > 0)
        return static_cast<std::size_t>(system.f_namelen);
    return NAME_MAX;
}

Disposable FileUtilities::directorySize(const std::string& path, Observer<std::uint64_t, FileErrors> observer)
{
    // One flag per request: the Disposable only sets it, and the walk checks it between entries,
    // so the work stops soon after but not at once.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    BackgroundPool::shared().post([path, observer, cancelled] { measure(path, observer, cancelled); });
    return Disposable([cancelled] { cancelled->store(true); });
}

Signal<std::uint64_t, FileUtilities::FileErrors> FileUtilities::directorySizeSignal(std::string path)
{
    return Signal<std::uint64_t, FileErrors>(
        [path = std::move(path)](SizeObserver observer) { return directorySize(path, observer); });
}

bool FileUtilities::isInTrash(const std::filesystem::path& url)
{
    auto trashFolders = TrashLocations::trashFoldersFor(url);
    if (trashFolders.empty())
        return false;
    // Compared in the form the Trash folders were found in: symlinks of the parent resolved.
    std::error_code error;
    auto normal = PathComponents::normal(url);
    auto parent = std::filesystem::weakly_canonical(normal.parent_path(), error);
    // Only the parent is resolved, and the item's own name stays as given, so a symbolic link
    // inside the Trash counts as in the Trash. If resolving fails or there is no filename, the
    // normal form is used.
    auto item = error || !normal.has_filename() ? normal : parent / normal.filename();
    return std::any_of(trashFolders.begin(), trashFolders.end(),
        [&](const auto& trash) { return PathComponents::isWithin(item, trash); });
}

Result<std::filesystem::path, FileUtilities::NameError> FileUtilities::uniquePath(const std::filesystem::path& path)
{
    return uniquePath(FreeName::of(path));
}

Result<std::filesystem::path, FileUtilities::NameError> FileUtilities::uniquePath(const FreeName& name)
{
    return searchFreeName(name, [](const std::filesystem::path& candidate) {
        struct stat status {};
        // lstat is used so that a dangling symbolic link also counts as a taken name; any error
        // other than ENOENT ends the search.
        if (::lstat(candidate.c_str(), &status) == 0)
            return EEXIST;
        return errno == ENOENT ? 0 : errno;
    });
}

Result<std::filesystem::path, FileUtilities::NameError> FileUtilities::createUniqueFolder(const FreeName& name,
                                                                                          mode_t mode)
{
    return searchFreeName(name, [mode](const std::filesystem::path& candidate) {
        // mkdir fails with EEXIST when the name is taken, so creating the folder and claiming the
        // name are one step.
        return ::mkdir(candidate.c_str(), mode) == 0 ? 0 : errno;
    });
}

Result<std::filesystem::path, FileUtilities::NameError> FileUtilities::renameToUniqueName(
    const std::filesystem::path& from, const FreeName& name)
{
    return searchFreeName(name, [&from](const std::filesystem::path& candidate) {
        // RENAME_NOREPLACE fails with EEXIST instead of replacing what holds the name, which moves
        // the search on to the next candidate.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // EINVAL and ENOSYS mean the file system or kernel lacks the flag; every other error is
        // final.
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // File systems that cannot rename exclusively (some shares): look,
        // then rename, which leaves a moment for another to take the name.
        struct stat status {};
        if (::lstat(candidate.c_str(), &status) == 0)
            return EEXIST;
        if (errno != ENOENT)
            return errno;
        return ::rename(from.c_str(), candidate.c_str()) == 0 ? 0 : errno;
    });
}

FileUtilities::VolumeState FileUtilities::isVolumeMounted(const std::filesystem::path& url)
{
    auto components = splitAtSlashes(url.string());
    if (components.size() > 2 && components[1] == "Volumes") {
        const auto& name = components[2];
        std::error_code error;
        bool exists = std::filesystem::exists(std::string(kVolumesPrefix) + name, error);
        return {exists, name};
    }
    if (auto volume = linuxVolume(components)) {
        std::error_code error;
        const bool mounted = volume->mountedWhenPresent ? std::filesystem::exists(volume->root, error)
                                                        : MountTable::isMountPoint(volume->root);
        return {mounted, volume->name};
    }
    // Paths outside every known volume place are taken as mounted, with no volume name.
    return {true, std::nullopt};
}

FileUtilities::VolumeState FileUtilities::isVolumeMounted(const std::filesystem::path& url,
                                                          const std::optional<std::filesystem::path>& lastMount)
{
    auto state = isVolumeMounted(url);
    // A remembered mount that is no longer a mount point overrides a "mounted" answer and is named
    // by its last component: "/srv/archive" reports "archive".
    if (state.mounted && lastMount && !MountTable::isMountPoint(*lastMount))
        return {false, lastMount->filename().string()};
    return state;
}

std::optional<std::filesystem::path> FileUtilities::mountHolding(const std::filesystem::path& url)
{
    std::error_code error;
    const auto real = std::filesystem::canonical(url, error);
    if (error)
        return std::nullopt;
    return MountTable::mountPointContaining(real);
}

FileUtilities::Availability FileUtilities::availabilityOfUrl(const std::filesystem::path& url)
{
    const auto package = LibraryPackage::examine(url);
    if (package.kind == LibraryPackage::Kind::Library)
        return {};
    // Only a missing package carries the volume state, so the warning can tell an unmounted volume
    // from a file that cannot be found.
    if (package.kind == LibraryPackage::Kind::Missing)
        return {false, isVolumeMounted(url), package};
    return {false, {}, package};
}

void FileUtilities::warnUnavailable(const Availability& availability)
{
    const auto& volume = availability.volume;
    std::string detail;
    switch (availability.package.kind) {
    case LibraryPackage::Kind::NotALibrary:
        detail = Localized::text("document.notALibrary");
        break;
    case LibraryPackage::Kind::Unreadable:
        detail = Localized::format("document.unreadable", {std::generic_category().message(availability.package.error)});
        break;
    case LibraryPackage::Kind::Library:
    case LibraryPackage::Kind::Missing:
        detail = volume.mounted ? Localized::text("document.unableToLocate")
                                : Localized::format("document.volumeNotMounted", {volume.volumeName.value_or("")});
        break;
    }
    Alerts::shared()->showWarning(Localized::text("document.unavailable"), detail);
}

void FileUtilities::checkAvailabilityInBackground(const std::filesystem::path& url, std::function<void()> whenAvailable)
{
    // The check runs on the lane FileSystemLane picks for `url`; the result handler either warns
    // or calls `whenAvailable`, which may be empty.
    BackgroundQuery::ask(FileSystemLane::of(url), [url] { return availabilityOfUrl(url); },
                         [whenAvailable = std::move(whenAvailable)](const Availability& availability) {
                             if (!availability.available)
                                 warnUnavailable(availability);
                             else if (whenAvailable)
                                 whenAvailable();
                         });
}

} // namespace tolvane
