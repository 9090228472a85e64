#include "ui/DetachableWindow.h"

#include "ui/ArrowWindow.h"
#include "ui/StatusItem.h"
#include "ui/ViewController.h"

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

DetachableWindow::DetachableWindow(StatusItem* statusItem)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      statusItem_(statusItem),
      arrowWindow_(std::make_unique<ArrowWindow>()),
      layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(QStringLiteral("Tolvane"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Turning to another application closes an attached popover; our own
    // windows (the library dialog, menus) keep the application active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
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
    if (contentView_ == view)
        return;
    if (contentView_) {
        layout_->removeWidget(contentView_);
        contentView_->hide();
        contentView_->deleteLater();
    }
    contentView_ = view;
    if (!view)
        return;
    layout_->addWidget(view, 1);
    const QSize wanted = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
    if (!isVisible())
        resize(wanted.width(), chromeHeight() + wanted.height());
}

void DetachableWindow::showDetachableWindow()
{
    perform(machine_.handle(statusItem_ ? Event::Show : Event::ShowFree));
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
    perform(machine_.handle(statusItem_ ? Event::StatusItemPressed : Event::ShowFree));
}

QRectF DetachableWindow::anchor() const
{
    if (!statusItem_)
        return QRectF(geometry());
    const QRect icon = statusItem_->geometry();
    if (icon.isValid() && !icon.isEmpty())
        return QRectF(icon);
    const QPoint pointer = statusItem_->lastPressPosition();
    return PopoverGeometry::anchorForPointer(pointer, availableArea(QRectF(pointer, QSizeF(0, 0))));
}

QRectF DetachableWindow::availableArea(const QRectF& anchor) const
{
    QScreen* screen = QGuiApplication::screenAt(anchor.center().toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

PopoverGeometry::Placement DetachableWindow::attachedPlacement() const
{
    if (!statusItem_)
        return {QRectF(geometry()), QRectF(), PopoverGeometry::Side::Below};
    const QRectF icon = anchor();
    return PopoverGeometry::attachedPlacement(icon, QSizeF(size()), availableArea(icon));
}

QRect DetachableWindow::attachedFrame() const
{
    return attachedPlacement().frame.toRect();
}

bool DetachableWindow::isInAttachZone() const
{
    return statusItem_ && PopoverGeometry::isInAttachZone(QRectF(geometry()), attachedPlacement());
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
    if (machine_.state() == PopoverStateMachine::State::Attached && isVisible()) {
        const auto placement = PopoverGeometry::attachedPlacement(anchor(), QSizeF(frameSize), availableArea(anchor()));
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
        if (animation_)
            animation_->stop();
        if (contentView_)
            contentView_->viewWillAppear();
        const QRect frame = attachedFrame();
        setGeometry(frame);
        present(true);
        show();
        raise();
        activateWindow();
        placeArrow(geometry());
        return;
    }
    case Action::ShowFree:
        if (contentView_)
            contentView_->viewWillAppear();
        present(false);
        show();
        raise();
        activateWindow();
        return;
    case Action::Close:
        close();
        return;
    case Action::BringToFront:
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
        if (statusItem_) {
            statusItem_->setHighlighted(true);
            QTimer::singleShot(kHighlightResetMilliseconds, this, [this] {
                if (statusItem_)
                    statusItem_->setHighlighted(false);
            });
        }
        return;
    case Action::AnimateAttach:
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
    if (statusItem_ && !dragging_)
        statusItem_->setHighlighted(look.statusItemHighlighted);
    if (look.arrowShown && look.visible && statusItem_) {
        placeArrow(geometry());
        arrowWindow_->showArrow();
    } else {
        arrowWindow_->hideArrow();
    }
}

void DetachableWindow::placeArrow(const QRect& frame)
{
    const auto placement = attachedPlacement();
    arrowWindow_->setPointsUp(placement.side == PopoverGeometry::Side::Below);
    arrowWindow_->setGeometry(PopoverGeometry::arrowRect(QRectF(frame), anchor(), placement.side).toRect());
    if (arrowWindow_->isVisible())
        arrowWindow_->raise();
}

void DetachableWindow::animateTo(const QRect& frame)
{
    if (animation_)
        animation_->stop();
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
    pressOffset_ = event->globalPosition().toPoint() - pos();
    event->accept();
}

void DetachableWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressOffset_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint target = event->globalPosition().toPoint() - *pressOffset_;
    if (!dragging_) {
        if ((target - pos()).manhattanLength() < QApplication::startDragDistance())
            return;
        if (animation_)
            animation_->stop();
        dragging_ = true;
        machine_.handle(Event::DragStarted);
    }
    move(target);
    present(isInAttachZone());
    event->accept();
}

void DetachableWindow::mouseReleaseEvent(QMouseEvent* event)
{
    pressOffset_.reset();
    if (!dragging_)
        return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    attachWindowIfRequired();
    event->accept();
}

void DetachableWindow::closeEvent(QCloseEvent* event)
{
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

void DetachableWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize by hand keeps an attached window centred under the icon, its top in place.
    const bool animating = animation_ && animation_->state() == QAbstractAnimation::Running;
    if (machine_.state() == PopoverStateMachine::State::Attached && isVisible() && !animating) {
        const QRect frame = attachedFrame();
        if (frame != geometry())
            setGeometry(frame);
        placeArrow(frame);
    }
}

void DetachableWindow::paintEvent(QPaintEvent*)
{
    if (backgroundColor_.isValid())
        QPainter(this).fillRect(rect(), backgroundColor_);
}

} // namespace tolvane
