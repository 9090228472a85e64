/*
 * Runs a test body in a forked child after preparing that child, either by dropping root or by
 * entering user and mount namespaces to mount a small tmpfs. This lets a body meet permission or
 * space failures without changing the test process. runChild forks and runs prepare and then body
 * in the child. A prepare failure becomes an empty answer in the parent.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

constexpr int kNotPermitted = 77;
constexpr unsigned kNobody = 65534;

int waitFor(pid_t child)
{
    int status = 0;
    // Retries until the child is reaped, since waitpid can return early with an error when a
    // signal interrupts it.
    while (::waitpid(child, &status, 0) < 0) {}
    // A child killed by a signal answers 128 plus the signal number, as a shell does; for example,
    // signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

} // namespace

bool enterUserNamespace(bool asRoot)
{
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    const std::string userInside = asRoot ? "0" : std::to_string(user);
    const std::string groupInside = asRoot ? "0" : std::to_string(group);
    // setgroups must be denied before an unprivileged process may write gid_map. Each map then
    // gives one id inside the namespace for the caller's id outside.
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeFile("/proc/self/setgroups", "deny")
        && writeFile("/proc/self/uid_map", userInside + " " + std::to_string(user) + " 1")
        && writeFile("/proc/self/gid_map", groupInside + " " + std::to_string(group) + " 1");
}

std::optional<int> runChild(const std::function<bool()>& prepare, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    // The child leaves with _exit, which skips the parent's atexit handlers and stdio flushes that
    // the fork duplicated.
    if (child == 0)
        ::_exit(prepare() ? body() : kNotPermitted);
    if (child < 0)
        return std::nullopt;
    const int status = waitFor(child);
    if (status == kNotPermitted)
        return std::nullopt;
    return status;
}

std::optional<int> runOnSmallFileSystem(const std::filesystem::path& mountPoint, const std::string& options,
                                        const std::function<int()>& body)
{
    return runChild(
        [&] {
            const bool isolated = ::geteuid() == 0 ? ::unshare(CLONE_NEWNS) == 0 : enterUserNamespace();
            // Making / recursively private first keeps the tmpfs mount from propagating back to
            // the parent's namespace.
            return isolated && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                && ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0;
        },
        body);
}

std::optional<int> runAsUnprivilegedUser(const std::function<int()>& body)
{
    return runChild(
        [] {
            if (::geteuid() != 0)
                return true;
            // Supplementary groups and the group id are set before the user id, because after
            // setresuid to nobody the process may no longer change them.
            return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0
                && ::setresuid(kNobody, kNobody, kNobody) == 0;
        },
        body);
}

unsigned unprivilegedUser()
{
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

unsigned unprivilegedGroup()
{
    return ::geteuid() == 0 ? kNobody : ::getegid();
}

} // namespace tolvane::test
