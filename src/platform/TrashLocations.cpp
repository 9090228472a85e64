#include "platform/TrashLocations.h"

#include "platform/MountTable.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace tolvane {

namespace {

// Resolves symlinks in the existing part of the parent but keeps the last
// component, so that a link inside the Trash counts as being in the Trash.
std::filesystem::path resolvedParent(const std::filesystem::path& path)
{
    std::error_code error;
    auto normal = path.lexically_normal();
    if (!normal.has_filename())
        normal = normal.parent_path();
    if (normal == normal.root_path())
        return normal;
    auto parent = std::filesystem::weakly_canonical(normal.parent_path(), error);
    return error ? normal : parent / normal.filename();
}

// A Trash folder that is missing may still be made; one that is there must be the user's.
bool isMissingOrOwn(const std::filesystem::path& folder)
{
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return errno == ENOENT;
    return TrashLocations::isOwnTrashFolder(status);
}

} // namespace

bool TrashLocations::isOwnTrashFolder(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

bool TrashLocations::isUsableSharedTrash(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX);
}

std::vector<TrashLocations::Candidate> TrashLocations::candidatesFor(const std::filesystem::path& path)
{
    if (!path.is_absolute())
        return {};
    auto item = resolvedParent(path);
    std::error_code error;
    auto dataHome = std::filesystem::weakly_canonical(XdgDirectories::dataHome(), error);
    if (error)
        return {};
    auto mount = MountTable::mountPointContaining(item);
    auto homeMount = MountTable::mountPointContaining(dataHome);
    if (!mount || !homeMount)
        return {};
    std::vector<Candidate> candidates;
    if (*mount == *homeMount) {
        if (isMissingOrOwn(dataHome / "Trash"))
            candidates.push_back({dataHome / "Trash", false});
        return candidates;
    }
    // The names carry the identity that files are made with.
    const auto uid = std::to_string(::geteuid());
    struct stat shared {};
    if (::lstat((*mount / ".Trash").c_str(), &shared) == 0 && isUsableSharedTrash(shared)
        && isMissingOrOwn(*mount / ".Trash" / uid))
        candidates.push_back({*mount / ".Trash" / uid, true});
    if (isMissingOrOwn(*mount / (".Trash-" + uid)))
        candidates.push_back({*mount / (".Trash-" + uid), false});
    return candidates;
}

std::vector<std::filesystem::path> TrashLocations::trashFoldersFor(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> folders;
    for (auto& candidate : candidatesFor(path))
        folders.push_back(std::move(candidate.folder));
    return folders;
}

} // namespace tolvane
