/*
 * Drives the popover through PopoverStateMachine. Each input (a tray press, a press elsewhere on
 * screen, a drag, a drop, a show or a close) becomes an Event, and perform carries out the Action
 * the machine returns. present then applies the machine's presentation for the current zone: it
 * hides or shows the controls, highlights the tray icon, and shows the separate ArrowWindow where
 * PopoverGeometry places it from the icon's anchor. GlobalPressMonitor reports presses outside the
 * window; where it is not available, the application losing activation stands in for them.
 * Geometry is set directly on show, animated on attach or resize, and re-centred in resizeEvent
 * while attached.
 */
#include "ui/DetachableWindow.h"

#include "ui/ArrowWindow.h"
#include "ui/GlobalPressMonitor.h"
#include "ui/StatusItem.h"
#include "ui/ViewController.h"
#include "ui/X11WindowHints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

using Event = PopoverStateMachine::Event;
using Action = PopoverStateMachine::Action;

namespace {

// Used only when there is a status item; otherwise the window is a plain top-level Window.
constexpr Qt::WindowFlags kPopoverFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;

} // namespace

DetachableWindow::DetachableWindow(StatusItem* statusItem)
    : QWidget(nullptr, statusItem ? kPopoverFlags : Qt::WindowFlags(Qt::Window)),
      statusItem_(statusItem),
      arrowWindow_(std::make_unique<ArrowWindow>()),
      pressMonitor_(std::make_unique<GlobalPressMonitor>([this](QPoint at) { screenPressed(at); })),
      layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(QStringLiteral("Tolvane"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Where presses elsewhere cannot be heard, turning to another application
    // stands in for them; our own windows (the library dialog, menus) keep
    // the application active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Deactivation closes the popover only when the monitor cannot report presses; otherwise
        // screenPressed decides.
        if (state != Qt::ApplicationActive && !pressMonitor_->isAvailable())
            perform(machine_.handle(Event::OutsideClick));
    });
}

DetachableWindow::~DetachableWindow() = default;

void DetachableWindow::setBackgroundColor(const QColor& color)
{
    backgroundColor_ = color;
    arrowWindow_->setFillColor(color);
    update();
}

void DetachableWindow::setControlsHidden(bool hidden)
{
    controlsHidden_ = hidden;
}

void DetachableWindow::setContentView(ViewController* view)
{
    // Setting the current view again does nothing, so that view is not deleted.
    if (contentView_ == view)
        return;
    // The outgoing view is deleted later because the window owns it; contentView_ is a QPointer,
    // so a view deleted elsewhere reads as null.
    if (contentView_) {
        layout_->removeWidget(contentView_);
        contentView_->hide();
        contentView_->deleteLater();
    }
    contentView_ = view;
    if (!view)
        return;
    layout_->addWidget(view, 1);
    // The hint is clamped between the view's minimum and maximum: a 300×200 hint with a 300×150
    // maximum gives 300×150, and chromeHeight is added for the frame. Only a hidden window is
    // resized, so an open one keeps its size.
    const QSize wanted = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
    if (!isVisible())
        resize(wanted.width(), chromeHeight() + wanted.height());
}

void DetachableWindow::showDetachableWindow()
{
    perform(machine_.handle(canAttach() ? Event::Show : Event::ShowFree));
}

void DetachableWindow::closeDetachableWindow()
{
    perform(machine_.handle(Event::Close));
}

void DetachableWindow::closeIfAttached()
{
    perform(machine_.handle(Event::CloseIfAttached));
}

void DetachableWindow::togglePopover()
{
    // The click that closed the popover from outside was on the icon.
    if (sinceOutsideClose_.isValid() && sinceOutsideClose_.elapsed() < kSameClickMilliseconds) {
        sinceOutsideClose_.invalidate();
        return;
    }
    if (!canAttach()) {
        perform(machine_.handle(Event::ShowFree));
        return;
    }
    // A window manager may have minimised it: the press brings it back whole.
    if (isVisible() && isMinimized() && !machine_.isDetached()) {
        perform(machine_.handle(Event::Show));
        return;
    }
    perform(machine_.handle(Event::StatusItemPressed));
}

void DetachableWindow::screenPressed(QPoint globalPosition)
{
    // Only an attached, visible popover closes from outside; a free-standing window ignores
    // presses elsewhere.
    if (machine_.state() != PopoverStateMachine::State::Attached || !isVisible())
        return;
    // Presses on the popover or on its visible arrow count as inside.
    if (frameGeometry().contains(globalPosition)
        || (arrowWindow_->isVisible() && arrowWindow_->geometry().contains(globalPosition)))
        return;
    // A menu of ours takes that click to close itself; our other windows are not outside.
    if (QApplication::activePopupWidget())
        return;
    // A press on any other visible top-level window of the application also counts as inside.
    if (QWidget* window = QApplication::topLevelAt(globalPosition); window && window->isVisible())
        return;
    // Starts the window that togglePopover uses to tell this press from the tray's later report of
    // it.
    sinceOutsideClose_.start();
    perform(machine_.handle(Event::OutsideClick));
}

bool DetachableWindow::hasTray() const
{
    return statusItem_ && statusItem_->isShown();
}

std::optional<QRectF> DetachableWindow::anchor() const
{
    if (!statusItem_)
        return std::nullopt;
    const QRect icon = statusItem_->geometry();
    // When the tray gives no usable icon geometry, the last press position becomes the anchor,
    // fitted by PopoverGeometry to the screen area around it.
    if (icon.isValid() && !icon.isEmpty())
        return QRectF(icon);
    const auto pointer = statusItem_->lastPressPosition();
    if (!pointer)
        return std::nullopt;
    return PopoverGeometry::anchorForPointer(*pointer, availableArea(QRectF(*pointer, QSizeF(0, 0))));
}

void DetachableWindow::applyWindowKind()
{
    const bool popover = hasTray();
    // Flags change only while the window is hidden, because setWindowFlags hides a shown widget,
    // and only when the frameless state differs from what the tray presence calls for.
    if (isVisible() || windowFlags().testFlag(Qt::FramelessWindowHint) == popover)
        return;
    setWindowFlags(popover ? kPopoverFlags : Qt::WindowFlags(Qt::Window));
}

void DetachableWindow::bringUp()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

QRectF DetachableWindow::availableArea(const QRectF& anchor) const
{
    // Uses the screen under the anchor's centre, else the primary screen, else an empty area.
    QScreen* screen = QGuiApplication::screenAt(anchor.center().toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

PopoverGeometry::Placement DetachableWindow::attachedPlacement() const
{
    const auto icon = anchor();
    // Without a tray or an anchor, the placement is the current geometry with an empty arrow
    // rectangle and Below as the side.
    if (!hasTray() || !icon)
        return {QRectF(geometry()), QRectF(), PopoverGeometry::Side::Below};
    return PopoverGeometry::attachedPlacement(*icon, QSizeF(size()), availableArea(*icon));
}

QRect DetachableWindow::attachedFrame() const
{
    return attachedPlacement().frame.toRect();
}

bool DetachableWindow::isInAttachZone() const
{
    return canAttach() && PopoverGeometry::isInAttachZone(QRectF(geometry()), attachedPlacement());
}

void DetachableWindow::attachWindowIfRequired()
{
    perform(machine_.handle(isInAttachZone() ? Event::DroppedInZone : Event::DroppedOutsideZone));
}

void DetachableWindow::setSizeWithSize(QSize size)
{
    // The window's minimum follows the layout only once it is laid out: a
    // content just swapped in must not be held to the old one's minimum.
    layout_->activate();
    const QSize frameSize(size.width(), chromeHeight() + size.height());
    const auto icon = anchor();
    // An attached, shown window slides to the frame PopoverGeometry computes for the new size, so
    // it stays centred under the icon; otherwise it is resized in place. Content of 320×400 with a
    // chromeHeight of 28 asks for a 320×428 frame.
    if (machine_.state() == PopoverStateMachine::State::Attached && isVisible() && icon) {
        const auto placement = PopoverGeometry::attachedPlacement(*icon, QSizeF(frameSize), availableArea(*icon));
        animateTo(placement.frame.toRect());
        return;
    }
    resize(frameSize);
}

void DetachableWindow::perform(Action action)
{
    switch (action) {
    case Action::None:
        return;
    case Action::ShowAttached: {
        // Stops any running slide so that it cannot move the window after it has been placed.
        if (animation_)
            animation_->stop();
        applyWindowKind();
        if (contentView_)
            contentView_->viewWillAppear();
        const QRect frame = attachedFrame();
        setGeometry(frame);
        present(true);
        bringUp();
        // Placed again once the window is shown at its final frame; the arrow present placed may
        // be out of date.
        placeArrow(geometry());
        return;
    }
    case Action::ShowFree: {
        applyWindowKind();
        if (contentView_)
            contentView_->viewWillAppear();
        // Never at a corner: in the middle of the screen that holds the pointer.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            setGeometry(PopoverGeometry::centredIn(QRectF(screen->availableGeometry()), QSizeF(size())).toRect());
        present(false);
        bringUp();
        return;
    }
    case Action::Close:
        close();
        return;
    case Action::BringToFront:
        bringUp();
        // The icon flashes pressed for kHighlightResetMilliseconds; the delayed reset checks the
        // pointer again before using it.
        if (statusItem_) {
            statusItem_->setHighlighted(true);
            QTimer::singleShot(kHighlightResetMilliseconds, this, [this] {
                if (statusItem_)
                    statusItem_->setHighlighted(false);
            });
        }
        return;
    case Action::AnimateAttach:
        // present runs first so the arrow and highlight appear, then the window slides under the
        // icon.
        present(true);
        animateTo(attachedFrame());
        return;
    case Action::Detach:
        present(false);
        return;
    }
}

void DetachableWindow::present(bool inZone)
{
    const auto look = machine_.presentation(inZone);
    setControlsHidden(look.controlsHidden);
    // While a drag is under way, the icon's highlight is left as it is.
    if (statusItem_ && !dragging_)
        statusItem_->setHighlighted(look.statusItemHighlighted);
    // The arrow shows only when the presentation wants it and the window shows, a tray and an
    // anchor exist, and the window is not minimised.
    if (look.arrowShown && look.visible && canAttach() && !isMinimized()) {
        placeArrow(geometry());
        arrowWindow_->showArrow();
    } else {
        arrowWindow_->hideArrow();
    }
}

void DetachableWindow::placeArrow(const QRect& frame)
{
    const auto icon = anchor();
    if (!icon)
        return;
    // The side comes from the attached placement, and the rectangle from the given frame, so the
    // arrow follows each step of a slide.
    const auto placement = attachedPlacement();
    arrowWindow_->setSide(placement.side);
    arrowWindow_->setGeometry(PopoverGeometry::arrowRect(QRectF(frame), *icon, placement.side).toRect());
    if (arrowWindow_->isVisible())
        arrowWindow_->raise();
}

void DetachableWindow::animateTo(const QRect& frame)
{
    if (animation_)
        animation_->stop();
    // The animation belongs to the window and is deleted when it stops, which nulls animation_;
    // valueChanged re-places the arrow on every step.
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAttachAnimationMilliseconds);
    animation->setEndValue(frame);
    connect(animation, &QPropertyAnimation::valueChanged, this, [this] { placeArrow(geometry()); });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DetachableWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press only records where the window was grabbed; a drag begins in mouseMoveEvent.
    pressOffset_ = event->globalPosition().toPoint() - pos();
    event->accept();
}

void DetachableWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressOffset_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint target = event->globalPosition().toPoint() - *pressOffset_;
    if (!dragging_) {
        // Below the platform's drag distance the press stays a click: with a distance of 10, a
        // move of 4 by 5 pixels does not drag.
        if ((target - pos()).manhattanLength() < QApplication::startDragDistance())
            return;
        if (animation_)
            animation_->stop();
        dragging_ = true;
        // The machine's action is ignored here; the present call below applies the look instead.
        machine_.handle(Event::DragStarted);
    }
    move(target);
    // On each move the look follows whether the window is now in the attach zone.
    present(isInAttachZone());
    event->accept();
}

void DetachableWindow::mouseReleaseEvent(QMouseEvent* event)
{
    pressOffset_.reset();
    if (!dragging_)
        return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    // The drop decides between sliding back to attach and standing free.
    attachWindowIfRequired();
    event->accept();
}

void DetachableWindow::closeEvent(QCloseEvent* event)
{
    // A close from any source resets the drag and the slide and tells the machine; the machine's
    // action is ignored because the window is already closing.
    if (animation_)
        animation_->stop();
    dragging_ = false;
    pressOffset_.reset();
    machine_.handle(Event::Close);
    arrowWindow_->hideArrow();
    if (statusItem_)
        statusItem_->setHighlighted(false);
    QWidget::closeEvent(event);
}

void DetachableWindow::showEvent(QShowEvent* event)
{
    // Before the window is mapped: a window manager reads the hints then.
    if (windowFlags().testFlag(Qt::FramelessWindowHint))
        X11WindowHints::skipTaskbarAndPager(this);
    // The outside-press monitor runs only while the window is shown.
    pressMonitor_->setActive(true);
    QWidget::showEvent(event);
}

void DetachableWindow::hideEvent(QHideEvent* event)
{
    pressMonitor_->setActive(false);
    QWidget::hideEvent(event);
}

void DetachableWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The arrow goes and comes back with a window that a window manager minimises.
    if (isMinimized())
        arrowWindow_->hideArrow();
    else if (isVisible() && machine_.state() == PopoverStateMachine::State::Attached)
        present(true);
}

void DetachableWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize by hand keeps an attached window centred under the icon, its top in place.
    const bool animating = animation_ && animation_->state() == QAbstractAnimation::Running;
    if (machine_.state() == PopoverStateMachine::State::Attached && isVisible() && !animating && canAttach()) {
        const QRect frame = attachedFrame();
        // setGeometry runs only when the frame differs, so the resize it causes ends here and does
        // not loop.
        if (frame != geometry())
            setGeometry(frame);
        placeArrow(frame);
    }
}

void DetachableWindow::paintEvent(QPaintEvent*)
{
    // An invalid colour paints nothing, leaving the background to the widget's own fill.
    if (backgroundColor_.isValid())
        QPainter(this).fillRect(rect(), backgroundColor_);
}

} // namespace tolvane
