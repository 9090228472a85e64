#include "ui/RecentTableRowView.h"

#include "ui/Palette.h"
#include "ui/RecentTableCellView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace tolvane {

RecentTableRowView::RecentTableRowView(RecentTableCellView* cell, QWidget* parent) : QWidget(parent), cell_(cell)
{
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kCellInset, 0, kCellInset, 0);
    layout->addWidget(cell, 1, Qt::AlignVCenter);
}

void RecentTableRowView::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    update();
}

void RecentTableRowView::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), highlighted_ ? Palette::rowHighlight() : Palette::background());
}

void RecentTableRowView::enterEvent(QEnterEvent*)
{
    setHighlighted(true);
}

void RecentTableRowView::leaveEvent(QEvent*)
{
    setHighlighted(false);
}

void RecentTableRowView::mousePressEvent(QMouseEvent* event)
{
    // Rows are not the window's background: a press here never drags it.
    event->accept();
}

void RecentTableRowView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick(this);
}

} // namespace tolvane
