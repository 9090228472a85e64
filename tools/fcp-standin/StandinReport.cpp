#include "StandinReport.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace standin {

namespace {

void writeLine(int fd, const std::string& text)
{
    if (fd < 0)
        return;
    // One write per line, so that lines of several stand-ins sharing a FIFO never mix.
    const std::string line = text + "\n";
    while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {}
}

} // namespace

StandinReport::StandinReport(const StandinOptions& options)
{
    if (options.readyDescriptor)
        readyDescriptor_ = *options.readyDescriptor;
    if (options.reportPath) {
        // Non-blocking: a FIFO nobody reads must not keep the stand-in from starting.
        reportDescriptor_ = ::open(options.reportPath->c_str(),
                                   O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    }
    line("pid " + std::to_string(::getpid()));
}

StandinReport::~StandinReport()
{
    if (readyDescriptor_ >= 0)
        ::close(readyDescriptor_);
    if (reportDescriptor_ >= 0)
        ::close(reportDescriptor_);
}

void StandinReport::line(const std::string& text)
{
    writeLine(readyDescriptor_, text);
    writeLine(reportDescriptor_, text);
}

void StandinReport::ready()
{
    line("ready");
    if (readyDescriptor_ >= 0)
        ::close(readyDescriptor_);
    readyDescriptor_ = -1;
}

} // namespace standin
