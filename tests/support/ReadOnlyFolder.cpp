#include "support/ReadOnlyFolder.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

constexpr int kCannotIsolate = 77;

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::optional<int> runWithReadOnlyFolder(const std::filesystem::path& folder, const std::function<int()>& body)
{
    const bool root = ::geteuid() == 0;
    struct stat before {};
    if (!root) {
        if (::stat(folder.c_str(), &before) != 0 || ::chmod(folder.c_str(), before.st_mode & 0555) != 0)
            return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (root) {
            if (::unshare(CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0
                || ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                ::_exit(kCannotIsolate);
        }
        ::_exit(body());
    }
    const int status = child > 0 ? waitFor(child) : kCannotIsolate;
    if (!root)
        ::chmod(folder.c_str(), before.st_mode & 07777);
    if (status == kCannotIsolate)
        return std::nullopt;
    return status;
}

} // namespace tolvane::test
