#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Writes one message to the system log, and to standard error when that is a
// terminal. There are no levels.
void systemLog(std::string_view text);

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
