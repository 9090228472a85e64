/*
 * Creates a named pipe, opens it for non-blocking reading along with a write end of its own, and
 * splits what arrives into lines for waitForLine. Because the object holds a writer, poll never
 * reports end-of-file when the outside program closes its end, so a wait ends only on a matching
 * line or the timeout.
 */
#include "support/ReportFifo.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

constexpr int kSafetyLimitMilliseconds = 60'000;

} // namespace

ReportFifo::ReportFifo(const std::filesystem::path& path) : path_(path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + path.string());
    // The reader is opened first because a non-blocking open for writing fails with ENXIO while no
    // reader exists.
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    keepOpen_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0 || keepOpen_ < 0)
        throw std::runtime_error("cannot open the FIFO " + path.string());
}

ReportFifo::~ReportFifo()
{
    ::close(keepOpen_);
    ::close(reader_);
    ::unlink(path_.c_str());
}

std::string ReportFifo::waitForLine(std::string_view prefix)
{
    while (true) {
        // Lines already buffered are checked before polling, so text left over from an earlier
        // call is not missed.
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line.starts_with(prefix))
                return line;
        }
        pollfd poller{reader_, POLLIN, 0};
        const int ready = ::poll(&poller, 1, kSafetyLimitMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            throw std::runtime_error("no line starting with \"" + std::string(prefix) + "\" came; got: " + pending_);
        char buffer[4096];
        const ssize_t count = ::read(reader_, buffer, sizeof buffer);
        if (count > 0)
            pending_.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace tolvane::test
