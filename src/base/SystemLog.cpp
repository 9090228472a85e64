#include "base/SystemLog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace tolvane {

struct ScopedLogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

namespace {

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

void systemLog(std::string_view text)
{
    static const bool toTerminal = isatty(STDERR_FILENO) == 1;
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("tolvane", LOG_PID, LOG_USER); });

    std::string line(text);
    syslog(LOG_NOTICE, "%s", line.c_str());
    if (toTerminal)
        std::fprintf(stderr, "%s\n", line.c_str());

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
        std::erase(sinks(), state_);
    }
    delete state_;
}

std::vector<std::string> ScopedLogCapture::lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool ScopedLogCapture::contains(std::string_view fragment) const
{
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

} // namespace tolvane
