/*
 * Pairs each way of barring changes with its name and the error a change then gets, and routes
 * prepare, run and whyNot to the helpers for that way.
 */
#include "support/UnchangeableFolder.h"

#include "support/ReadOnlyFolder.h"
#include "support/Unprivileged.h"

#include <cerrno>

namespace tolvane::test {

const std::array<UnchangeableFolder, 2> UnchangeableFolder::all{{
    {Way::ReadOnlyMount, "a read-only folder", EROFS},
    {Way::AnotherUsersFolder, "another user's folder", EACCES},
}};

void UnchangeableFolder::prepare(const std::filesystem::path& tree, const std::filesystem::path& folder) const
{
    // Only another user's folder needs the tree given away beforehand.
    if (way == Way::AnotherUsersFolder)
        handToUnprivileged(tree, {folder});
}

std::optional<int> UnchangeableFolder::run(const std::filesystem::path& folder, const std::function<int()>& body) const
{
    // Each helper answers nothing when its way is closed here.
    return way == Way::ReadOnlyMount ? runWithReadOnlyFolder(folder, body) : runAsAnotherUser(body);
}

const char* UnchangeableFolder::whyNot() const
{
    return way == Way::ReadOnlyMount ? "no mount namespace can be made here"
                                     : "only root can run a process as another user";
}

} // namespace tolvane::test
