/*
 * Reads and provokes inotify state only through /proc and ordinary file operations.
 */
#include "support/Inotify.h"

#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tolvane::test {

int openInotifyInstances(pid_t pid)
{
    int count = 0;
    const std::filesystem::path folder = pid ? "/proc/" + std::to_string(pid) + "/fd" : "/proc/self/fd";
    std::error_code listed;
    // If the folder cannot be listed, as for a process that has ended, the error code leaves the
    // loop empty and the count is 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder, listed)) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string() == "anon_inode:inotify")
            ++count;
    }
    return count;
}

bool overflowInotifyQueue(const std::filesystem::path& folder)
{
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    // The value 16384 stays when the limit file cannot be read. With that limit, 8195 rounds of
    // two opens make 16390 open-and-close pairs.
    int limit = 16384;
    limitFile >> limit;
    // Alternating files keeps the kernel from merging the events.
    for (int i = 0; i <= limit / 2 + 2; ++i) {
        for (const char* name : {"a", "b"}) {
            int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
    }
    return true;
}

} // namespace tolvane::test
