#include "ui/MenuViewController.h"

#include "recents/LibraryDocumentController.h"
#include "ui/BackgroundColor.h"
#include "ui/DetachableWindow.h"
#include "ui/LibraryIconView.h"
#include "ui/Palette.h"
#include "ui/RecentTableCellView.h"
#include "ui/RecentTableRowView.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane {

MenuViewController::MenuViewController() : MenuViewController(LibraryDocumentController::sharedController()->fcpRecentLibraries()) {}

MenuViewController::MenuViewController(ObservableArray<std::shared_ptr<ObservedLibrary>>& libraries)
    : libraries_(libraries), scrollView_(new QScrollArea(this)), table_(new QWidget), tableLayout_(new QVBoxLayout(table_))
{
    setObjectName(QStringLiteral("recentList"));
    setBackgroundColor(this, Palette::background());
    setMinimumSize(kMinimumSize);
    setMaximumSize(kMaximumSize);

    setBackgroundColor(table_, Palette::background());
    tableLayout_->setContentsMargins(0, 0, 0, 0);
    tableLayout_->setSpacing(0);
    tableLayout_->addStretch(1);

    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setWidgetResizable(true);
    scrollView_->setWidget(table_);
    setBackgroundColor(scrollView_->viewport(), Palette::background());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);

    QPointer<MenuViewController> self(this);
    disposeBag_ += libraries_.changes().observeValues([self](const ArrayChange<std::shared_ptr<ObservedLibrary>>& change) {
        if (!self)
            return;
        using Kind = ArrayChange<std::shared_ptr<ObservedLibrary>>::Kind;
        switch (change.kind) {
        case Kind::Initial:
            for (std::size_t i = 0; i < change.contents.size(); ++i)
                self->insertRow(i, change.contents[i], false);
            break;
        case Kind::Inserted:
            self->insertRow(change.index, *change.element, true);
            break;
        case Kind::Removed:
            self->removeRow(change.index);
            break;
        }
    });
}

MenuViewController::~MenuViewController()
{
    disposeBag_.dispose();
}

RecentTableCellView* MenuViewController::makeCell(const std::shared_ptr<ObservedLibrary>& entry)
{
    auto* cell = new RecentTableCellView;
    cell->setUrl(entry->url());
    // The cell follows its entry's state without keeping the entry.
    QPointer<LibraryIconView> icon(cell->infoIconView());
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
    return cell;
}

void MenuViewController::insertRow(std::size_t index, const std::shared_ptr<ObservedLibrary>& entry, bool animated)
{
    auto* row = new RecentTableRowView(makeCell(entry), table_);
    row->setFixedHeight(int(kRowHeight));
    row->onDoubleClick = [this](RecentTableRowView* clicked) { doubleClickRow(clicked); };
    index = std::min(index, rows_.size());
    // Rows that are shrinking away still sit in the layout: count past them.
    const int at = index < rows_.size() ? tableLayout_->indexOf(rows_[index]) : tableLayout_->count() - 1;
    tableLayout_->insertWidget(at, row);
    rows_.insert(rows_.begin() + std::ptrdiff_t(index), row);
    if (animated) {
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
    if (index >= rows_.size())
        return;
    RecentTableRowView* row = rows_[index];
    rows_.erase(rows_.begin() + std::ptrdiff_t(index));
    row->onDoubleClick = nullptr;
    // Its state no longer reaches it, whatever the animation does.
    row->cell()->disposeBag().dispose();
    if (!isVisible()) {
        delete row;
        return;
    }
    row->setMinimumHeight(0);
    auto* shrink = new QPropertyAnimation(row, "maximumHeight", row);
    shrink->setDuration(kRowAnimationMilliseconds);
    shrink->setEndValue(0);
    QObject::connect(shrink, &QPropertyAnimation::finished, row, [row] { row->deleteLater(); });
    shrink->start(QAbstractAnimation::DeleteWhenStopped);
}

void MenuViewController::viewWillAppear()
{
    auto* popover = dynamic_cast<DetachableWindow*>(window());
    if (!popover)
        return;
    const int width = std::max(popover->width(), kMinimumSize.width());
    popover->setSizeWithSize(QSize(width, int(RecentListMetrics::windowHeight(libraries_.count()))));
}

void MenuViewController::doubleClickRow(RecentTableRowView* row)
{
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    if (found == rows_.end())
        return;
    row->cell()->openInFinalCut();
}

} // namespace tolvane
