#pragma once

#include "StandinOptions.h"

#include <string>

namespace standin {

// Tells whoever started the stand-in what it holds, one line at a time:
// "pid N", "held PATH", "refused PATH: WHY", "ready", later "released".
// The descriptor of --ready-fd is closed after "ready"; the --report file
// receives every line.
class StandinReport {
public:
    explicit StandinReport(const StandinOptions& options);
    ~StandinReport();
    StandinReport(const StandinReport&) = delete;
    StandinReport& operator=(const StandinReport&) = delete;

    void line(const std::string& text);
    void ready();

private:
    int readyDescriptor_ = -1;
    int reportDescriptor_ = -1;
};

} // namespace standin
