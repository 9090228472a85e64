#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::test {

// A FIFO that a program started out of reach (for instance the editor's
// stand-in launched through its desktop entry with "--report PATH") writes
// lines into. Lines are waited for, never slept for.
class ReportFifo {
public:
    explicit ReportFifo(const std::filesystem::path& path);
    ~ReportFifo();
    ReportFifo(const ReportFifo&) = delete;
    ReportFifo& operator=(const ReportFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The next line that starts with prefix, earlier lines skipped; throws
    // when none comes within a generous safety limit.
    std::string waitForLine(std::string_view prefix);

private:
    std::filesystem::path path_;
    int reader_ = -1;
    int keepOpen_ = -1;  // a writer of our own, so that a writer going away is no end
    std::string pending_;
};

} // namespace tolvane::test
