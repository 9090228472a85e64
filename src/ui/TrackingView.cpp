/*
 * Reports presses and pointer crossings through subjects while keeping every mouse event from
 * reaching its parent. Presses come from the mouse, from the second click of a double click, and
 * from Space, Return or Enter. active_ only silences the reports; the events are still accepted.
 */
#include "ui/TrackingView.h"

#include "ui/AccessibleRoles.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tolvane {

TrackingView::TrackingView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    AccessibleRoles::install();
}

void TrackingView::mousePressEvent(QMouseEvent* event)
{
    // Accepted before the active check, so an inactive view still swallows the press.
    event->accept();
    if (active_)
        mouseDownSubject_.send(this);
}

void TrackingView::mouseReleaseEvent(QMouseEvent* event)
{
    // Release and move are accepted too, so none of the press's sequence reaches the window.
    event->accept();
}

void TrackingView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void TrackingView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void TrackingView::keyPressEvent(QKeyEvent* event)
{
    const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only an unmodified first press counts, with keypad keys allowed; held-down repeats and
    // modified keys go to QWidget.
    if (!press || event->isAutoRepeat() || (event->modifiers().toInt() & ~int(Qt::KeypadModifier)) != 0)
        return QWidget::keyPressEvent(event);
    event->accept();
    if (active_)
        mouseDownSubject_.send(this);
}

void TrackingView::enterEvent(QEnterEvent*)
{
    if (active_)
        mouseEnteredSubject_.send(true);
}

void TrackingView::leaveEvent(QEvent*)
{
    if (active_)
        mouseEnteredSubject_.send(false);
}

} // namespace tolvane
