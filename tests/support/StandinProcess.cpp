/*
 * Runs the fcp-standin program so that it holds libraries, waits for its report on an inherited
 * pipe, and stops it with a chosen signal. hold() gives the child an XDG_CONFIG_HOME of its own,
 * either a given folder or a private temporary one, then reads the pipe until the child closes it
 * and requires a ready line and no refused line. stop() signals, waits and forgets the process;
 * release(), crash() and the destructor all go through it.
 */
#include "support/StandinProcess.h"

#include "platform/DesktopEntry.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

namespace tolvane::test {

namespace fs = std::filesystem;

namespace {

// Only a safety net against a stand-in that never answers; it answers in milliseconds.
constexpr int kReportTimeoutMilliseconds = 60'000;
// The child sees the pipe's write end as descriptor 3 and is told so by --ready-fd.
constexpr int kReadyDescriptor = 3;

const char* ownerFilesArgument(StandinProcess::OwnerFiles files)
{
    switch (files) {
    case StandinProcess::OwnerFiles::PropertyList:
        return "plist";
    case StandinProcess::OwnerFiles::Text:
        return "text";
    case StandinProcess::OwnerFiles::Both:
        return "both";
    case StandinProcess::OwnerFiles::None:
        return "none";
    }
    // Reached only for a value outside the four enumerators; it falls back to plist.
    return "plist";
}

// Everything written into fd until its writer closes it.
std::string readToEnd(int fd)
{
    std::string text;
    while (true) {
        pollfd poller{fd, POLLIN, 0};
        const int ready = ::poll(&poller, 1, kReportTimeoutMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            throw std::runtime_error("the stand-in did not report: " + text);
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // A read of 0 means every writer has closed, which ends the report; the timeout applies to
        // each wait for more data, not to the whole report.
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

StandinProcess::~StandinProcess()
{
    if (holding())
        stop(SIGTERM);
}

fs::path StandinProcess::executable()
{
    return Subprocess::builtProgram("tools/fcp-standin/fcp-standin");
}

void StandinProcess::hold(const fs::path& library, const Owner& owner)
{
    hold(std::vector<fs::path>{library}, owner);
}

void StandinProcess::hold(const std::vector<fs::path>& libraries, const Owner& owner)
{
    // A second hold would replace a running process, so release() or crash() must come first.
    if (holding())
        throw std::logic_error("this stand-in already holds libraries");
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    std::vector<std::string> arguments = {executable().string(), "--user", owner.user, "--host", owner.host,
                                          "--owner-files", ownerFilesArgument(owner.files),
                                          "--ready-fd", std::to_string(kReadyDescriptor)};
    if (editing_)
        arguments.push_back("--edit");
    arguments.push_back("--");
    for (const auto& library : libraries)
        arguments.push_back(library.string());
    Subprocess::Options options;
    options.descriptors = {{pipe[1], kReadyDescriptor}};
    // The private folder is made once and kept across holds, so later holds share its settings.
    if (!configHome_ && !privateConfigHome_)
        privateConfigHome_ = std::make_unique<TemporaryDirectory>();
    options.environment.emplace_back("XDG_CONFIG_HOME", (configHome_ ? *configHome_ : privateConfigHome_->path()).string());
    try {
        process_.emplace(arguments, options);
    } catch (...) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        throw;
    }
    ::close(pipe[1]);
    // The parent closed its write end first; otherwise readToEnd would never see the end of the
    // report.
    std::string report;
    try {
        report = readToEnd(pipe[0]);
    } catch (...) {
        ::close(pipe[0]);
        // The child is killed rather than left holding the libraries after a timeout.
        stop(SIGKILL);
        throw;
    }
    ::close(pipe[0]);
    // Each marker is searched with a newline before it, so it counts only where it starts a line
    // other than the first.
    if (report.find("\nready\n") == std::string::npos || report.find("\nrefused ") != std::string::npos) {
        process_->signal(SIGTERM);
        const auto finished = process_->wait();
        process_.reset();
        throw std::runtime_error("the stand-in could not hold the libraries: " + report + finished.err);
    }
}

void StandinProcess::release()
{
    stop(SIGTERM);
}

void StandinProcess::crash()
{
    stop(SIGUSR1);
}

void StandinProcess::stop(int signal)
{
    if (!process_)
        return;
    process_->signal(signal);
    process_->wait();
    process_.reset();
}

void StandinProcess::dateOwnerFiles(const fs::path& library, std::time_t seconds)
{
    // Both owner file names get the same access and modification time, in whole seconds; the
    // result goes unchecked, so a library with only one of the two files is handled.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    for (const char* name : {".lock-info", ".lockinfo"})
        ::utimensat(AT_FDCWD, (library / name).c_str(), times, 0);
}

fs::path StandinProcess::installDesktopEntry(const fs::path& dataHome, const std::vector<std::string>& extraArguments)
{
    const fs::path source = Subprocess::builtProgram("tools/fcp-standin/com.apple.FinalCut.desktop");
    std::ifstream in(source);
    if (!in)
        throw std::runtime_error("no desktop entry at " + source.string());
    std::stringstream entry;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("Exec=")) {
            // Each argument is quoted through DesktopEntry::execArgument, and %F is appended for
            // the files to open.
            std::string exec = "Exec=" + DesktopEntry::execArgument(executable().string());
            for (const auto& argument : extraArguments)
                exec += " " + DesktopEntry::execArgument(argument);
            line = exec + " %F";
        }
        entry << line << "\n";
    }
    const fs::path applications = dataHome / "applications";
    fs::create_directories(applications);
    // An existing entry of that name is overwritten.
    const fs::path destination = applications / "com.apple.FinalCut.desktop";
    std::ofstream(destination) << entry.str();
    return destination;
}

} // namespace tolvane::test
