#include "platform/TrashLocations.h"

#include "platform/MountTable.h"
#include "platform/XdgDirectories.h"

#include <string>
#include <sys/stat.h>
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

// The shared ".Trash" of a top folder may be used only when it is a real
// directory with the sticky bit, so that users cannot take each other's items.
bool isUsableSharedTrash(const std::filesystem::path& folder)
{
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX);
}

} // namespace

std::vector<std::filesystem::path> TrashLocations::trashFoldersFor(const std::filesystem::path& path)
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
    if (*mount == *homeMount)
        return {dataHome / "Trash"};
    auto uid = std::to_string(::getuid());
    std::vector<std::filesystem::path> folders;
    if (isUsableSharedTrash(*mount / ".Trash"))
        folders.push_back(*mount / ".Trash" / uid);
    folders.push_back(*mount / (".Trash-" + uid));
    return folders;
}

} // namespace tolvane
