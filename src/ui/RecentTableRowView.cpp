/*
 * Paints one row of the recent list and turns pointer and keyboard input on it into calls on its
 * cell or its callbacks. The cell sits in a horizontal layout inset by kCellInset on both sides.
 * Hover sets highlighted_ and the paint fills the row with the highlight colour or the plain
 * background. Up and Down go out through onMove and a double click through onDoubleClick, both for
 * the list to handle; Return and the menu keys act on the cell directly.
 */
#include "ui/RecentTableRowView.h"

#include "ui/FocusRing.h"
#include "ui/Label.h"
#include "ui/Palette.h"
#include "ui/RecentTableCellView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tolvane {

RecentTableRowView::RecentTableRowView(RecentTableCellView* cell, QWidget* parent) : QWidget(parent), cell_(cell)
{
    setAttribute(Qt::WA_Hover);
    // A click does not take the focus from where the keyboard left it.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(this);
    // The screen reader's name and description are copied from the cell's text once, here; later
    // changes to that text do not reach them.
    setAccessibleName(cell->nameTextField()->text());
    setAccessibleDescription(cell->pathTextField()->text());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kCellInset, 0, kCellInset, 0);
    layout->addWidget(cell, 1, Qt::AlignVCenter);
}

void RecentTableRowView::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    // Repaints at once, since the fill colour follows highlighted_.
    update();
}

void RecentTableRowView::paintEvent(QPaintEvent* event)
{
    // Fills only the damaged rectangle; the cell draws itself on top.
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

void RecentTableRowView::hideEvent(QHideEvent* event)
{
    // The pointer may leave while the popover is hidden: no leave event comes then.
    setHighlighted(false);
    QWidget::hideEvent(event);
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

void RecentTableRowView::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() == Qt::ShiftModifier;
    // Keypad arrows and Enter carry KeypadModifier, so they still count as plain, while any other
    // modifier makes the key fall through.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (plain && onMove) {
            // Up gives -1 and Down +1; without an onMove handler the key goes on to QWidget.
            onMove(this, event->key() == Qt::Key_Up ? -1 : 1);
            return event->accept();
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift) {
            cell_->openWithOptions();
            return event->accept();
        }
        if (plain) {
            cell_->openInFinalCut();
            return event->accept();
        }
        break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // Menu counts only with no modifier and F10 only with Shift alone, so a bare F10 is left
        // to other handlers.
        if (event->key() == Qt::Key_Menu ? plain : shift) {
            // Anchors the menu at the cell's left inset, halfway down the row, so it opens at the
            // row rather than at the pointer.
            cell_->showContextMenu(mapToGlobal(QPoint(kCellInset, height() / 2)));
            return event->accept();
        }
        break;
    default:
        break;
    }
    // Any key not handled above goes on to QWidget, which passes it to the parent.
    QWidget::keyPressEvent(event);
}

void RecentTableRowView::contextMenuEvent(QContextMenuEvent* event)
{
    // From the Menu key the menu opens at the row, not where the pointer is.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(kCellInset, height() / 2))
                                                                     : event->globalPos();
    cell_->showContextMenu(at);
    event->accept();
}

} // namespace tolvane
