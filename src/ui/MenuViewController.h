#pragma once

#include "base/DisposeBag.h"
#include "base/ObservableArray.h"
#include "recents/ObservedLibrary.h"
#include "ui/RecentListMetrics.h"
#include "ui/RowScrollView.h"
#include "ui/ViewController.h"

#include <memory>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tolvane {

class FreeWatchListView;
class LibraryDocumentController;
class LibraryFreeNotifier;
class RecentTableCellView;
class RecentTableRowView;

// The list of recent libraries: one row per entry of the document
// controller's observable array, following its insertions and removals.
// Under it, the libraries waiting to become free, while there are any. An
// empty list says so and offers to open a library.
class MenuViewController : public ViewController {
public:
    static constexpr double kRowHeight = RecentListMetrics::kRowHeight;
    static constexpr int kInitialWidth = 400;
    static constexpr int kInitialHeight = 500;
    static constexpr QSize kMinimumSize{300, 200};
    static constexpr QSize kMaximumSize{1000, 1000};
    // Rows grow in and shrink out.
    static constexpr int kRowAnimationMilliseconds = 200;
    static constexpr int kEmptyInset = 24;

    // The shared library controller's list and the shared notifier's watches.
    MenuViewController();
    explicit MenuViewController(ObservableArray<std::shared_ptr<ObservedLibrary>>& libraries);
    MenuViewController(ObservableArray<std::shared_ptr<ObservedLibrary>>& libraries, LibraryFreeNotifier& notifier);
    ~MenuViewController() override;

    QScrollArea* scrollView() const { return scrollView_; }
    // The rows in list order (rows on their way out excluded).
    const std::vector<RecentTableRowView*>& rows() const { return rows_; }
    FreeWatchListView* freeWatchList() const { return freeWatchList_; }
    // Shown while there are no recent libraries.
    QWidget* emptyView() const { return emptyView_; }
    QPushButton* emptyOpenButton() const { return emptyOpenButton_; }

    void viewWillAppear() override;
    void doubleClickRow(RecentTableRowView* row);

    QSize sizeHint() const override { return {kInitialWidth, kInitialHeight}; }

private:
    RecentTableCellView* makeCell(const std::shared_ptr<ObservedLibrary>& entry);
    void insertRow(std::size_t index, const std::shared_ptr<ObservedLibrary>& entry, bool animated);
    void removeRow(std::size_t index);
    // The recent list's height for its row count, plus the waiting libraries.
    int fittedHeight() const;
    void freeWatchListHeightChanged(int heightChange);
    void moveFocus(RecentTableRowView* from, int step);
    QWidget* makeEmptyView();
    void showEmptyViewIfNeeded();

    ObservableArray<std::shared_ptr<ObservedLibrary>>& libraries_;
    RowScrollView* scrollView_;
    QWidget* table_;
    QVBoxLayout* tableLayout_;
    std::vector<RecentTableRowView*> rows_;
    FreeWatchListView* freeWatchList_;
    QWidget* emptyView_ = nullptr;
    QPushButton* emptyOpenButton_ = nullptr;
    DisposeBag disposeBag_;
};

} // namespace tolvane
