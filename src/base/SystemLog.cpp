// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace tolvane {

// A per-capture buffer with its own mutex, so `lines` and `contains` can read while other threads
// are logging.
struct ScopedLogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

namespace {

// A function-local static, built on first use whatever the order of static initialisation; it
// guards `sinks()`.
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<ScopedLogCapture::State*>& sinks()
{
    static std::vector<ScopedLogCapture::State*> list;
    return list;
}

} // namespace

namespace {

// The size at which the log file is renamed to tolvane.log.1 before the next append, replacing any
// earlier .1 file.
constexpr std::uintmax_t kRotateBytes = 1024 * 1024;

std::atomic<bool>& verbose()
{
    // Read from the environment once, on first use; setVerboseLogging overrides it afterwards.
    static std::atomic<bool> on = [] {
        const char* wanted = std::getenv("TOLVANE_LOG");
        return wanted && std::string_view(wanted) == "debug";
    }();
    return on;
}

int priority(LogLevel level)
{
    switch (level) {
    case LogLevel::Error: return LOG_ERR;
    case LogLevel::Warning: return LOG_WARNING;
    case LogLevel::Notice: return LOG_NOTICE;
    case LogLevel::Info: return LOG_INFO;
    case LogLevel::Debug: return LOG_DEBUG;
    }
    // Reached only for a value that is none of the named levels.
    return LOG_NOTICE;
}

const char* levelName(LogLevel level)
{
    // Indexed by enumerator order, so this list must stay in the same order as LogLevel.
    constexpr const char* names[] = {"error", "warning", "notice", "info", "debug"};
    return names[static_cast<int>(level)];
}

// The journal and syslog daemons both listen there.
bool logDaemonListens()
{
    struct stat status {};
    return ::stat("/dev/log", &status) == 0 && S_ISSOCK(status.st_mode);
}

std::filesystem::path logFile()
{
    // Only an absolute XDG_STATE_HOME is used; otherwise the path falls back to HOME, and to /tmp
    // when HOME is unset or empty.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::filesystem::path(state) / "tolvane" / "tolvane.log";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "tolvane" / "tolvane.log";
}

void appendToFile(LogLevel level, const std::string& line)
{
    const auto path = logFile();
    std::error_code error;
    // Errors are collected instead of thrown; a failure here surfaces as fopen failing, and the
    // line is then dropped.
    std::filesystem::create_directories(path.parent_path(), error);
    // A missing file sets `error`, so rotation is skipped; a file of 1,048,600 bytes is renamed,
    // and this line starts a fresh file.
    if (std::filesystem::file_size(path, error) >= kRotateBytes && !error)
        std::filesystem::rename(path, path.string() + ".1", error);
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (!file)
        return;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", ::localtime_r(&now, &local));
    std::fprintf(file, "%s tolvane[%d] %s: %s\n", stamp, static_cast<int>(::getpid()), levelName(level), line.c_str());
    std::fclose(file);
}

} // namespace

void setVerboseLogging(bool on)
{
    verbose() = on;
}

bool verboseLogging()
{
    return verbose();
}

void takeVerboseArgument(std::vector<std::string>& arguments)
{
    // Removes every copy of the flag, not only the first.
    if (std::erase(arguments, std::string("--verbose")) > 0)
        setVerboseLogging(true);
}

void systemLog(std::string_view text)
{
    systemLog(LogLevel::Notice, text);
}

void systemLog(LogLevel level, std::string_view text)
{
    // Filtered before any output or capture, so captures see no debug lines while verbose logging
    // is off.
    if (level == LogLevel::Debug && !verbose())
        return;
    // These are decided once, at the first message; a later redirect of standard error or a daemon
    // starting afterwards is not noticed.
    static const bool toTerminal = isatty(STDERR_FILENO) == 1;
    static const bool toDaemon = logDaemonListens();
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("tolvane", LOG_PID, LOG_USER); });

    std::string line(text);
    {
        static std::mutex fileMutex;
        // Serialises the size check, rotation and append, so lines from different threads do not
        // interleave.
        std::lock_guard lock(fileMutex);
        if (toDaemon)
            syslog(priority(level), "%s", line.c_str());
        else
            appendToFile(level, line);
    }
    if (toTerminal || verbose())
        std::fprintf(stderr, "%s\n", line.c_str());

    // The list lock is held while each sink's own lock is taken, always in that order.
    std::lock_guard lock(sinkMutex());
    for (auto* sink : sinks()) {
        std::lock_guard sinkLock(sink->mutex);
        sink->lines.push_back(line);
    }
}

ScopedLogCapture::ScopedLogCapture() : state_(new State)
{
    std::lock_guard lock(sinkMutex());
    sinks().push_back(state_);
}

ScopedLogCapture::~ScopedLogCapture()
{
    {
        std::lock_guard lock(sinkMutex());
        // The state is removed under the list lock before it is deleted, so no concurrent
        // `systemLog` can still push into it.
        std::erase(sinks(), state_);
    }
    delete state_;
}

std::vector<std::string> ScopedLogCapture::lines() const
{
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return state_->lines;
}

bool ScopedLogCapture::contains(std::string_view fragment) const
{
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

} // namespace tolvane
