#pragma once

#include <algorithm>
#include <cstddef>

namespace tolvane {

// The list's row height and the window height that follows from the number of
// recent libraries: never fewer than four rows tall, never more than ten.
struct RecentListMetrics {
    static constexpr double kRowHeight = 50;
    static constexpr std::size_t kMinimumRows = 4;
    static constexpr std::size_t kMaximumRows = 10;

    static constexpr double windowHeight(std::size_t rowCount)
    {
        return static_cast<double>(std::clamp(rowCount, kMinimumRows, kMaximumRows)) * kRowHeight;
    }
};

} // namespace tolvane
