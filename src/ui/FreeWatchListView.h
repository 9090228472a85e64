#pragma once

#include "base/DisposeBag.h"
#include "ui/FreeWatchRowView.h"

#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>


namespace tolvane {

class Label;
class RowScrollView;
class LibraryFreeNotifier;

// The libraries waiting to become free, under the recent list: a caption and
// one row per running watch, following the notifier. Only as tall as its rows
// (a few at most, then it scrolls), and hidden while nothing is waited for.
class FreeWatchListView : public QWidget {
public:
    static constexpr int kCaptionHeight = 26;
    static constexpr int kCaptionInset = 8;
    static constexpr std::size_t kMaximumVisibleRows = 4;

    // The section's height for `watchCount` running watches.
    static constexpr int sectionHeight(std::size_t watchCount)
    {
        if (watchCount == 0)
            return 0;
        return kCaptionHeight + static_cast<int>(std::min(watchCount, kMaximumVisibleRows)) * FreeWatchRowView::kHeight;
    }

    explicit FreeWatchListView(LibraryFreeNotifier& notifier, QWidget* parent = nullptr);
    ~FreeWatchListView() override;

    Label* captionTextField() const { return captionTextField_; }
    // The rows in the notifier's order.
    const std::vector<FreeWatchRowView*>& rows() const { return rows_; }
    int shownHeight() const { return shownHeight_; }

    // Told the change of the section's height, so that the window can grow
    // or shrink by it and leave the recent list's area as it is.
    std::function<void(int heightChange)> onHeightChange;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void insertRow(std::size_t index, const std::filesystem::path& library);
    void removeRow(std::size_t index);
    void fitToRows();

    LibraryFreeNotifier& notifier_;
    Label* captionTextField_;
    RowScrollView* scrollView_;
    std::vector<FreeWatchRowView*> rows_;
    int shownHeight_ = 0;
    DisposeBag disposeBag_;
};

} // namespace tolvane
