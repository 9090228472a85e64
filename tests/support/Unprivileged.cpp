/*
 * Forks children that drop root for a fixed unprivileged user before running a body, and gives
 * trees to that user, so that tests can meet permission errors even when run as root.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

constexpr int kCannotDrop = 77;
constexpr uid_t kNobody = 65534;

} // namespace

std::optional<int> runUnprivileged(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // Groups and group go before the user: once setuid drops root, they can no longer be
        // changed.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(kCannotDrop);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {}
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == kCannotDrop)
        return std::nullopt;
    return code;
}

std::optional<int> runAsAnotherUser(const std::function<int()>& body)
{
    if (::geteuid() != 0)
        return std::nullopt;
    return runUnprivileged(body);
}

void handToUnprivileged(const std::filesystem::path& root, const std::vector<std::filesystem::path>& keep)
{
    namespace fs = std::filesystem;
    ::lchown(root.c_str(), kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ::lchown(entry.path().c_str(), kNobody, kNobody);
    for (const auto& folder : keep) {
        ::lchown(folder.c_str(), 0, 0);
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            ::lchown(entry.path().c_str(), 0, 0);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                    | fs::perms::others_read | fs::perms::others_exec);
    }
}

} // namespace tolvane::test
