// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// How much a message matters, as syslog's priorities.
enum class LogLevel { Error, Warning, Notice, Info, Debug };

// Writes one message to the journal, or to syslog, with its priority, where
// one listens on /dev/log; elsewhere to $XDG_STATE_HOME/tolvane/tolvane.log,
// which is rotated at 1 MiB (one older file, tolvane.log.1, is kept). Also to
// standard error when that is a terminal. Debug messages are written only
// when verbose logging is on (TOLVANE_LOG=debug or --verbose).
void systemLog(LogLevel level, std::string_view text);
// A notice: what most of Tolvane reports.
void systemLog(std::string_view text);

// Turns debug messages on, and copies every message to standard error.
void setVerboseLogging(bool verbose);
bool verboseLogging();

// Removes "--verbose" from the arguments and turns verbose logging on if it was there.
void takeVerboseArgument(std::vector<std::string>& arguments);

// While alive, every message goes to this sink as well (tests read what was logged).
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

    struct State;

private:
    State* state_;
};

} // namespace tolvane
