/*
 * Shows the recent libraries as rows that mirror an observable array, with a free-watch list below
 * and a note with an open button in place of the rows when there are none. An observer on the
 * array's changes inserts and removes rows; entries that come with the first delivery appear
 * without animation, later ones grow in, and removed ones shrink away before they are deleted.
 * Each cell follows its entry's signals through guarded pointers, and removing a row disposes
 * them. The popover's height comes from the library count plus the watch list's shown height.
 */
#include "ui/MenuViewController.h"

#include "recents/LibraryDocumentController.h"
#include "recents/LibraryFreeNotifier.h"
#include "ui/BackgroundColor.h"
#include "ui/DetachableWindow.h"
#include "ui/FreeWatchListView.h"
#include "base/Localized.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/LibraryIconView.h"
#include "ui/OpenButton.h"
#include "ui/Palette.h"
#include "ui/RecentTableCellView.h"
#include "ui/RecentTableRowView.h"
#include "ui/RowScrollView.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane {

// Uses the shared document controller's recent libraries and, through the next constructor, the
// shared free notifier.
MenuViewController::MenuViewController() : MenuViewController(LibraryDocumentController::sharedController()->fcpRecentLibraries()) {}

MenuViewController::MenuViewController(ObservableArray<std::shared_ptr<ObservedLibrary>>& libraries)
    : MenuViewController(libraries, LibraryFreeNotifier::shared())
{
}

// table_ and tableLayout_ are read from scrollView_, so scrollView_ must be declared before them
// to be built first.
MenuViewController::MenuViewController(ObservableArray<std::shared_ptr<ObservedLibrary>>& libraries,
                                       LibraryFreeNotifier& notifier)
    : libraries_(libraries),
      scrollView_(new RowScrollView(this)),
      table_(scrollView_->table()),
      tableLayout_(scrollView_->rowLayout()),
      freeWatchList_(new FreeWatchListView(notifier, this))
{
    setObjectName(QStringLiteral("recentList"));
    scrollView_->setListName(QString::fromStdString(Localized::text("list.name")));
    setBackgroundColor(this, Palette::background());
    setMinimumSize(kMinimumSize);
    setMaximumSize(kMaximumSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 gives the scroll view all spare height; the watch list keeps its own.
    layout->addWidget(scrollView_, 1);
    // In the rows' place, as tall as the shortest list.
    tableLayout_->insertWidget(0, makeEmptyView());
    layout->addWidget(freeWatchList_);
    freeWatchList_->onHeightChange = [this](int heightChange) { freeWatchListHeightChanged(heightChange); };

    // The guard makes a change delivered after destruction do nothing; the destructor also
    // disposes the subscription.
    QPointer<MenuViewController> self(this);
    disposeBag_ += libraries_.changes().observeValues([self](const ArrayChange<std::shared_ptr<ObservedLibrary>>& change) {
        if (!self)
            return;
        // Each insertion becomes insertRow and each removal removeRow; only entries from the first
        // delivery come in without animation.
        change.apply([&](std::size_t index, const std::shared_ptr<ObservedLibrary>& entry,
                         bool initial) { self->insertRow(index, entry, !initial); },
                     [&](std::size_t index) { self->removeRow(index); });
        self->showEmptyViewIfNeeded();
    });
    showEmptyViewIfNeeded();
}

QWidget* MenuViewController::makeEmptyView()
{
    emptyView_ = new QWidget(table_);
    // As tall as a list of zero rows, so the window does not shrink when the last library goes.
    emptyView_->setMinimumHeight(int(RecentListMetrics::windowHeight(0)));
    emptyView_->setObjectName(QStringLiteral("emptyList"));
    auto* note = new Label(QString::fromStdString(Localized::text("list.empty")), false, true, emptyView_);
    note->setAlignment(Qt::AlignHCenter);
    emptyOpenButton_ = new QPushButton(QString::fromStdString(Localized::text("list.emptyOpen")), emptyView_);
    QObject::connect(emptyOpenButton_, &QPushButton::clicked, emptyView_, [] { OpenButton::openLibrary(); });
    auto* column = new QVBoxLayout(emptyView_);
    column->setContentsMargins(kEmptyInset, kEmptyInset, kEmptyInset, kEmptyInset);
    column->addStretch(1);
    column->addWidget(note);
    column->addWidget(emptyOpenButton_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return emptyView_;
}

void MenuViewController::showEmptyViewIfNeeded()
{
    // rows_ no longer holds rows that are shrinking away, so the note appears while the last one
    // is still shrinking.
    emptyView_->setVisible(rows_.empty());
}

MenuViewController::~MenuViewController()
{
    // Stops the observers before the children are destroyed.
    disposeBag_.dispose();
}

RecentTableCellView* MenuViewController::makeCell(const std::shared_ptr<ObservedLibrary>& entry)
{
    auto* cell = new RecentTableCellView;
    cell->setUrl(entry->url());
    // The cell follows its entry's state without keeping the entry.
    QPointer<LibraryIconView> icon(cell->infoIconView());
    // The icon is guarded, so a state that arrives after the cell is deleted is dropped.
    cell->disposeBag() += entry->openStatus().signal().observeValues([icon](const LibraryOpenState& state) {
        if (icon)
            icon->setOpenState(state);
    });
    cell->disposeBag() += entry->isTLVNCopy().signal().observeValues([icon](const bool& isCopy) {
        if (icon)
            icon->setIsTLVNCopy(isCopy);
    });
    QPointer<RecentTableCellView> shown(cell);
    cell->disposeBag() += entry->answering().signal().observeValues([shown](const bool& answering) {
        if (shown)
            shown->setAnswering(answering);
    });
    // The entry sets its holder before its state, so the state's turn finds both current.
    std::weak_ptr<ObservedLibrary> weakEntry = entry;
    // A second observer of the same state, which also needs the entry's holder; the entry is held
    // weakly so the cell never keeps it alive.
    cell->disposeBag() += entry->openStatus().signal().observeValues([shown, weakEntry](const LibraryOpenState& state) {
        auto observed = weakEntry.lock();
        if (shown && observed)
            shown->setHolder(state, observed->holder().value());
    });
    return cell;
}

void MenuViewController::insertRow(std::size_t index, const std::shared_ptr<ObservedLibrary>& entry, bool animated)
{
    auto* row = new RecentTableRowView(makeCell(entry), table_);
    row->setFixedHeight(int(kRowHeight));
    row->onDoubleClick = [this](RecentTableRowView* clicked) { doubleClickRow(clicked); };
    row->onMove = [this](RecentTableRowView* from, int step) { moveFocus(from, step); };
    // An index past the end appends.
    index = std::min(index, rows_.size());
    // Rows that are shrinking away still sit in the layout: count past them.
    const int at = index < rows_.size() ? tableLayout_->indexOf(rows_[index]) : tableLayout_->count() - 1;
    tableLayout_->insertWidget(at, row);
    rows_.insert(rows_.begin() + std::ptrdiff_t(index), row);
    // Tab follows the rows down, each with its buttons.
    QWidget* previous = nullptr;
    // Rebuilt on every insert: each row, then its fcpButton, then its finderButton, then the next
    // row.
    for (RecentTableRowView* each : rows_) {
        for (QWidget* next : {static_cast<QWidget*>(each), static_cast<QWidget*>(each->cell()->fcpButton()),
                              static_cast<QWidget*>(each->cell()->finderButton())}) {
            if (previous)
                QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
    if (animated) {
        // setFixedHeight set the minimum as well, so it is lowered first or the maximum could not
        // grow from 0; when the animation finishes the height is fixed again.
        row->setMinimumHeight(0);
        auto* grow = new QPropertyAnimation(row, "maximumHeight", row);
        grow->setDuration(kRowAnimationMilliseconds);
        grow->setStartValue(0);
        grow->setEndValue(int(kRowHeight));
        QObject::connect(grow, &QPropertyAnimation::finished, row, [row] { row->setFixedHeight(int(kRowHeight)); });
        grow->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void MenuViewController::removeRow(std::size_t index)
{
    // An index past the end is ignored.
    if (index >= rows_.size())
        return;
    RecentTableRowView* row = rows_[index];
    // Taken out of rows_ at once, so focus moves and later inserts skip it while it is still in
    // the layout.
    rows_.erase(rows_.begin() + std::ptrdiff_t(index));
    row->onDoubleClick = nullptr;
    row->onMove = nullptr;
    // Its state no longer reaches it, whatever the animation does.
    row->cell()->disposeBag().dispose();
    // A hidden list deletes the row at once, without animating.
    if (!isVisible()) {
        delete row;
        return;
    }
    row->setMinimumHeight(0);
    auto* shrink = new QPropertyAnimation(row, "maximumHeight", row);
    shrink->setDuration(kRowAnimationMilliseconds);
    shrink->setEndValue(0);
    // The animation is the row's child and is deleted when it stops; the row goes once the shrink
    // ends.
    QObject::connect(shrink, &QPropertyAnimation::finished, row, [row] { row->deleteLater(); });
    shrink->start(QAbstractAnimation::DeleteWhenStopped);
}

void MenuViewController::viewWillAppear()
{
    // Only a DetachableWindow is resized; in any other window this does nothing.
    auto* popover = dynamic_cast<DetachableWindow*>(window());
    if (!popover)
        return;
    // Keeps the current width, but never less than the minimum, and fits the height to the
    // content.
    const int width = std::max(popover->width(), kMinimumSize.width());
    popover->setSizeWithSize(QSize(width, fittedHeight()));
}

int MenuViewController::fittedHeight() const
{
    // Counts the libraries in the array, not rows_, so rows still shrinking away are left out.
    return int(RecentListMetrics::windowHeight(libraries_.count())) + freeWatchList_->shownHeight();
}

void MenuViewController::freeWatchListHeightChanged(int heightChange)
{
    auto* popover = dynamic_cast<DetachableWindow*>(window());
    if (!popover || !popover->isVisible())
        return;
    // Attached, the window takes its fitted height (it may still be growing to
    // an earlier one); standing free, it keeps the list's area the user gave it.
    const int height = popover->isDetached() ? this->height() + heightChange : fittedHeight();
    popover->setSizeWithSize(QSize(popover->width(), height));
}

void MenuViewController::moveFocus(RecentTableRowView* from, int step)
{
    // A row that is not in rows_, such as one shrinking away, moves no focus.
    const auto found = std::find(rows_.begin(), rows_.end(), from);
    if (found == rows_.end())
        return;
    const auto index = std::ptrdiff_t(found - rows_.begin()) + step;
    // Focus stops at the first and last rows and does not wrap.
    if (index < 0 || index >= std::ptrdiff_t(rows_.size()))
        return;
    RecentTableRowView* to = rows_[std::size_t(index)];
    to->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    // Scrolls with no margin until the newly focused row is in view.
    scrollView_->ensureWidgetVisible(to, 0, 0);
}

void MenuViewController::doubleClickRow(RecentTableRowView* row)
{
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    // Only rows still in the list respond to a double click.
    if (found == rows_.end())
        return;
    row->cell()->openInFinalCut();
}

} // namespace tolvane
