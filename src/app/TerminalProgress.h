#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tolvane {

// The progress of a copy on a terminal: one line redrawn in place with a bar,
// the bytes so far, the rate and the time left; where the stream is no
// terminal, plain lines starting with "Copied ", at most one per `kPlainInterval`.
class TerminalProgress {
public:
    static constexpr double kPlainInterval = 1.0;

    // `start` is the moment the copy began, in seconds on the clock that
    // `update` is given.
    TerminalProgress(std::FILE* stream, bool interactive, double start);

    // `total` is absent while the size of what is copied is not known yet.
    void update(std::int64_t bytes, std::optional<std::uint64_t> total, double now);
    // Ends the redrawn line, so what follows starts on a line of its own.
    void finish();
    // The copy is whole: shows all of `bytes` as the total, at 100 %, and
    // ends the line; shown whatever the pace of plain lines.
    void complete(std::int64_t bytes, double now);

    // "1.2 GB of 2.7 GB (45%)  85.3 MB/s  0:18 left", parts left out where unknown.
    static std::string describe(std::int64_t bytes, std::optional<std::uint64_t> total, double seconds);
    // Decimal units, as file managers count: "999 bytes", "1.5 KB", "2.7 GB".
    static std::string formatBytes(std::uint64_t bytes);
    // "0:05", "12:34", "1:02:03".
    static std::string formatDuration(double seconds);

private:
    void draw(std::int64_t bytes, std::optional<std::uint64_t> total, double now, bool always);

    std::FILE* stream_;
    bool interactive_;
    double start_;
    std::optional<double> lastPlainLine_;
    // The bytes of the last plain line when it showed the whole.
    std::optional<std::int64_t> lastPlainWhole_;
    bool drawn_ = false;
};

} // namespace tolvane
