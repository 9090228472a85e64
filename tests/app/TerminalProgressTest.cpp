/*
 * Checks TerminalProgress's byte and duration formatting, its status text, and what it draws, by
 * writing to an in-memory stream and comparing the text.
 */
#include "app/TerminalProgress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace tolvane {
namespace {

TEST(TerminalProgress, CountsBytesInDecimalUnitsAndTimeInClockForm)
{
    // Decimal steps of 1000 rounded to one decimal: 999,950 rounds to 1000.0 KB and so moves up to
    // 1.0 MB; a count of 1 is singular.
    const std::pair<std::uint64_t, const char*> bytes[] = {
        {0, "0 bytes"},          {1, "1 byte"},          {999, "999 bytes"},      {1000, "1.0 KB"},
        {1500, "1.5 KB"},        {999'949, "999.9 KB"},  {999'950, "1.0 MB"},     {2'700'000'000, "2.7 GB"},
        {1'000'000'000'000'000'000ull, "1.0 EB"},
    };
    for (const auto& [count, text] : bytes)
        EXPECT_EQ(TerminalProgress::formatBytes(count), text) << count;

    // Seconds are rounded up, so 4.2 gives 0:05 and 3599.5 gives 1:00:00; negatives clamp to 0:00.
    const std::pair<double, const char*> durations[] = {
        {0, "0:00"}, {4.2, "0:05"}, {65, "1:05"}, {3599.5, "1:00:00"}, {3723, "1:02:03"}, {-3, "0:00"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(TerminalProgress::formatDuration(seconds), text) << seconds;
}

TEST(TerminalProgress, SaysWhatItKnows)
{
    // Rate is 500 MB over 5 s, 100 MB/s; the remaining 500 MB at that rate is 0:05.
    EXPECT_EQ(TerminalProgress::describe(500'000'000, 1'000'000'000, 5),
              "500.0 MB of 1.0 GB (50%)  100.0 MB/s  0:05 left");
    // The size is still being computed: no share and no time left.
    EXPECT_EQ(TerminalProgress::describe(500'000'000, std::nullopt, 5), "500.0 MB  100.0 MB/s");
    // A total below the bytes done, or zero, is treated like an unknown total.
    EXPECT_EQ(TerminalProgress::describe(500'000'000, 400'000'000, 5), "500.0 MB  100.0 MB/s");
    EXPECT_EQ(TerminalProgress::describe(500'000'000, 0, 5), "500.0 MB  100.0 MB/s");
    // Nothing measured yet.
    EXPECT_EQ(TerminalProgress::describe(0, 1'000, 0), "0 bytes of 1.0 KB (0%)");
}

std::string drawn(bool interactive, const std::vector<std::pair<std::int64_t, double>>& updates,
                  std::optional<std::pair<std::int64_t, double>> whole = std::nullopt)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream fills buffer and size only when the stream is flushed or closed, so they are
    // read after fclose.
    std::FILE* stream = ::open_memstream(&buffer, &size);
    TerminalProgress progress(stream, interactive, 0);
    for (const auto& [bytes, now] : updates)
        progress.update(bytes, 1000, now);
    if (whole)
        progress.complete(whole->first, whole->second);
    progress.finish();
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(TerminalProgress, RedrawsOneLineOnATerminalAndWritesFewPlainLinesElsewhere)
{
    EXPECT_EQ(drawn(true, {{250, 1}, {500, 2}}),
              "\r\033[K[######..................] 250 bytes of 1.0 KB (25%)  250 bytes/s  0:03 left\r"
              "\r\033[K[############............] 500 bytes of 1.0 KB (50%)  250 bytes/s  0:02 left\r\n");
    // Without a terminal, the expected output keeps the updates at 0.5, 1.5 and 2.6 s and leaves
    // out the one at 1.0; 400 bytes over 2.6 s gives 153 bytes/s.
    EXPECT_EQ(drawn(false, {{100, 0.5}, {200, 1.0}, {300, 1.5}, {400, 2.6}}),
              "Copied 100 bytes of 1.0 KB (10%)  200 bytes/s  0:05 left\n"
              "Copied 300 bytes of 1.0 KB (30%)  200 bytes/s  0:04 left\n"
              "Copied 400 bytes of 1.0 KB (40%)  153 bytes/s  0:04 left\n");
    // With no updates, nothing is written, not even the final newline.
    EXPECT_EQ(drawn(true, {}), "");
}

// The last report may come long before the end, and the size walk leaves out
// hidden files: the finished copy shows what it copied as the whole.
TEST(TerminalProgress, AFinishedCopyEndsAtTheWholeWhateverTheLastReportSaid)
{
    EXPECT_EQ(drawn(false, {{190, 0.5}}, std::pair{1200, 0.6}),
              "Copied 190 bytes of 1.0 KB (19%)  380 bytes/s  0:03 left\n"
              "Copied 1.2 KB of 1.2 KB (100%)  2.0 KB/s\n");
    EXPECT_EQ(drawn(false, {{1000, 0.5}}, std::pair{1000, 0.6}),
              "Copied 1.0 KB of 1.0 KB (100%)  2.0 KB/s\n") << "the whole is not said twice";
    EXPECT_EQ(drawn(true, {{190, 0.5}}, std::pair{1200, 0.6}),
              "\r\033[K[####....................] 190 bytes of 1.0 KB (19%)  380 bytes/s  0:03 left\r"
              "\r\033[K[########################] 1.2 KB of 1.2 KB (100%)  2.0 KB/s\r\n");
}

} // namespace
} // namespace tolvane
