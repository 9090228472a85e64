/*
 * Mirrors the notifier's watching list as rows in a scroll view under a caption, applying each
 * array change as inserts and removes at the given indices. After every change the section takes
 * its computed height and hides when empty, and any change in height goes to onHeightChange. Each
 * row's stop button forwards its library to the notifier's stop.
 */
#include "ui/FreeWatchListView.h"

#include "base/Localized.h"
#include "recents/LibraryFreeNotifier.h"
#include "ui/Label.h"
#include "ui/Palette.h"
#include "ui/RowScrollView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace tolvane {

namespace fs = std::filesystem;

FreeWatchListView::FreeWatchListView(LibraryFreeNotifier& notifier, QWidget* parent)
    : QWidget(parent),
      notifier_(notifier),
      captionTextField_(new Label(QString::fromStdString(Localized::text("freeWatch.caption")), false, false, this)),
      scrollView_(new RowScrollView(this))
{
    setObjectName(QStringLiteral("freeWatchList"));
    scrollView_->setListName(captionTextField_->text());
    // The caption's top margin adds one hairline, so the caption plus its margin is exactly
    // kCaptionHeight, matching sectionHeight.
    captionTextField_->setFixedHeight(kCaptionHeight - Palette::hairline);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(kCaptionInset, Palette::hairline, kCaptionInset, 0);
    caption->addWidget(captionTextField_);
    layout->addLayout(caption);
    layout->addWidget(scrollView_, 1);

    QPointer<FreeWatchListView> self(this);
    disposeBag_ += notifier_.watching().changes().observeValues([self](const ArrayChange<fs::path>& change) {
        if (!self)
            return;
        change.apply([&](std::size_t index, const fs::path& library, bool) { self->insertRow(index, library); },
                     [&](std::size_t index) { self->removeRow(index); });
        self->fitToRows();
    });
    // rows_ is still empty here, so the section starts at height 0 and hidden.
    fitToRows();
}

FreeWatchListView::~FreeWatchListView()
{
    disposeBag_.dispose();
}

void FreeWatchListView::insertRow(std::size_t index, const fs::path& library)
{
    auto* row = new FreeWatchRowView(library, scrollView_->table());
    row->onStop = [this](const fs::path& stopped) { notifier_.stop(stopped); };
    // An index past the end becomes an append, which keeps the layout's widget order and rows_ in
    // step.
    index = std::min(index, rows_.size());
    scrollView_->rowLayout()->insertWidget(static_cast<int>(index), row);
    rows_.insert(rows_.begin() + std::ptrdiff_t(index), row);
}

void FreeWatchListView::removeRow(std::size_t index)
{
    // An index past the end is ignored.
    if (index >= rows_.size())
        return;
    FreeWatchRowView* row = rows_[index];
    rows_.erase(rows_.begin() + std::ptrdiff_t(index));
    // Cleared so that a late click on the hidden row no longer reaches the notifier.
    row->onStop = nullptr;
    row->hide();
    // Its own stop button may be what removed it.
    row->deleteLater();
}

void FreeWatchListView::fitToRows()
{
    const int before = shownHeight_;
    shownHeight_ = sectionHeight(rows_.size());
    setFixedHeight(shownHeight_);
    setVisible(!rows_.empty());
    // Going from 2 rows to 3 takes the height from 26+56=82 to 26+84=110 and reports +28. A fifth
    // row stays at 4*28 and reports nothing.
    if (shownHeight_ != before && onHeightChange)
        onHeightChange(shownHeight_ - before);
}

void FreeWatchListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Palette::background());
    // A hairline sets the section apart from the recent list above it.
    painter.fillRect(QRect(0, 0, width(), Palette::hairline), Palette::windowBackground());
}

} // namespace tolvane
