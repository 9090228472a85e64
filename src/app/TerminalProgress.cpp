/*
 * Shows the progress of a copy either as one line redrawn in place or as a series of plain lines.
 * update and complete both go through draw, which builds the text with describe, formatBytes and
 * formatDuration and picks the form from interactive_. Plain lines are spaced by lastPlainLine_,
 * and lastPlainWhole_ keeps the finished total from being printed twice. In interactive mode,
 * drawn_ tells finish whether a redrawn line must be ended with a newline.
 */
#include "app/TerminalProgress.h"

#include "base/Localized.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

constexpr int kBarWidth = 24;

// Text longer than the 64-byte buffer is cut short by snprintf rather than overrun.
std::string formatted(const char* format, double value, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value, unit);
    return text;
}

} // namespace

TerminalProgress::TerminalProgress(std::FILE* stream, bool interactive, double start)
    : stream_(stream), interactive_(interactive), start_(start)
{
}

// Amounts below 1000 use the localized "bytes" wording. Otherwise the value is divided by 1000
// until it rounds below 1000: 1,500,000 bytes gives 1500.0 KB, then 1.5 MB. It stops at EB, beyond
// which no uint64 value reaches.
std::string TerminalProgress::formatBytes(std::uint64_t bytes)
{
    if (bytes < 1000)
        return Localized::plural("cli.bytes", static_cast<long long>(bytes));
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Rounding may carry into the next unit: 999.96 KB shows as 1.0 MB.
    while (unit + 1 < std::size(units) && std::round(value * 10) / 10 >= 1000) {
        value /= 1000;
        ++unit;
    }
    return formatted("%.1f %s", value, units[unit]);
}

// Fractions round up and negatives clamp to zero, so 0.2 s shows as 0:01 and 3723 s as 1:02:03.
std::string TerminalProgress::formatDuration(double seconds)
{
    const auto total = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long rest = total % 60;
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    return text;
}

// Negative byte counts show as zero. The percentage is floored by integer division, so 45.9 %
// shows as 45 %. The time left is the remaining bytes divided by the average rate since the start.
std::string TerminalProgress::describe(std::int64_t bytes, std::optional<std::uint64_t> total, double seconds)
{
    const auto copied = static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0));
    std::string text;
    // The size walk may still be running, so the copy can get ahead of the total.
    const bool knowsTotal = total && *total > 0 && copied <= *total;
    text = formatBytes(copied);
    if (knowsTotal)
        text = Localized::format("cli.progress.of", {text, formatBytes(*total), copied * 100 / *total});
    if (seconds > 0 && copied > 0) {
        const double rate = static_cast<double>(copied) / seconds;
        text += "  " + Localized::format("cli.progress.perSecond", {formatBytes(static_cast<std::uint64_t>(rate))});
        if (knowsTotal && copied < *total)
            text += "  " + Localized::format("cli.progress.left", {formatDuration(static_cast<double>(*total - copied) / rate)});
    }
    return text;
}

void TerminalProgress::update(std::int64_t bytes, std::optional<std::uint64_t> total, double now)
{
    draw(bytes, total, now, false);
}

void TerminalProgress::complete(std::int64_t bytes, double now)
{
    // Passing the bytes as their own total gives 100 % and no time left; always makes the line
    // print regardless of the plain-line interval.
    draw(bytes, static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)), now, true);
    finish();
}

void TerminalProgress::draw(std::int64_t bytes, std::optional<std::uint64_t> total, double now, bool always)
{
    const std::string text = describe(bytes, total, now - start_);
    if (!interactive_) {
        // The first plain line always prints, since lastPlainLine_ starts empty.
        if (!always && lastPlainLine_ && now - *lastPlainLine_ < kPlainInterval)
            return;
        // The whole, once: a last report may have shown it already.
        if (always && lastPlainWhole_ == bytes)
            return;
        lastPlainLine_ = now;
        // For example, an update at 5 GB of 5 GB prints and records 5 GB, and a following
        // complete(5 GB) then prints nothing.
        if (total && static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)) == *total)
            lastPlainWhole_ = bytes;
        std::fprintf(stream_, "%s\n", Localized::format("cli.progress.copied", {text}).c_str());
        std::fflush(stream_);
        return;
    }
    std::string bar;
    if (total && *total > 0) {
        // The fraction is clamped, so a copy ahead of its total shows a full bar. At 45 %, 0.45·24
        // = 10.8 fills 10 of 24 cells.
        const double fraction = std::clamp(static_cast<double>(bytes) / static_cast<double>(*total), 0.0, 1.0);
        const int filled = static_cast<int>(fraction * kBarWidth);
        bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
    }
    // Clear the line and draw it anew, leaving the cursor at its start, so
    // that a message logged meanwhile starts on the left and not after the bar.
    std::fprintf(stream_, "\r\033[K%s%s\r", bar.c_str(), text.c_str());
    std::fflush(stream_);
    drawn_ = true;
}

void TerminalProgress::finish()
{
    // The newline is written only after a redrawn line, so plain mode and repeated calls add no
    // blank lines.
    if (interactive_ && drawn_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    drawn_ = false;
}

} // namespace tolvane
