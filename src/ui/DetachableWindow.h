#pragma once

#include "ui/PopoverGeometry.h"
#include "ui/PopoverStateMachine.h"
#include "ui/ViewController.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QPropertyAnimation;
class QVBoxLayout;

namespace tolvane {

class ArrowWindow;
class GlobalPressMonitor;
class StatusItem;

// The popover: a window that hangs under the tray icon with an arrow pointing
// at it, closes at a click anywhere outside it, and can be dragged away to
// stand free and dragged back to attach again. Without a tray showing the
// icon it is an ordinary window; with no place known for the icon yet, it
// stands free in the middle of the screen.
class DetachableWindow : public QWidget {
public:
    using Dimensions = PopoverGeometry::Dimensions;
    // Slide back under the icon after a drop in the attach zone.
    static constexpr int kAttachAnimationMilliseconds = 200;
    // A detached window brought forward keeps the icon pressed this long.
    static constexpr int kHighlightResetMilliseconds = 100;
    // A press outside that closed the popover and the icon's own report of
    // the same click (a tray host's, which comes later) are one click.
    static constexpr int kSameClickMilliseconds = 500;

    // `statusItem` may be null (no tray); it must outlive the window.
    explicit DetachableWindow(StatusItem* statusItem);
    ~DetachableWindow() override;

    ArrowWindow* arrowWindow() const { return arrowWindow_.get(); }
    StatusItem* statusItem() const { return statusItem_; }
    PopoverStateMachine::State state() const { return machine_.state(); }
    bool isDetached() const { return machine_.isDetached(); }

    // The window's colour, which its arrow takes as well.
    void setBackgroundColor(const QColor& color);

    // The title-bar controls (the close button) show only while detached.
    bool controlsHidden() const { return controlsHidden_; }
    virtual void setControlsHidden(bool hidden);

    // The content below the window's own controls; the window owns it.
    ViewController* contentView() const { return contentView_; }
    void setContentView(ViewController* view);

    void showDetachableWindow();
    void closeDetachableWindow();
    void closeIfAttached();
    // A press on the tray icon.
    void togglePopover();
    // A press of a pointer button anywhere on the screen: outside an attached
    // popover (and outside our other windows), it closes the popover.
    void screenPressed(QPoint globalPosition);
    // Whether a tray shows the icon, so that the window is a popover.
    bool hasTray() const;

    // Where the window goes when attached, at its current size.
    PopoverGeometry::Placement attachedPlacement() const;
    QRect attachedFrame() const;
    bool isInAttachZone() const;
    // Attaches when the window is in the zone, else leaves it standing free.
    void attachWindowIfRequired();

    // Resizes the window so that its content gets `size`; an attached window
    // stays centred under the icon.
    void setSizeWithSize(QSize size);

protected:
    // The height of the window's own controls above the content.
    virtual int chromeHeight() const { return 0; }
    QVBoxLayout* windowLayout() const { return layout_; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void perform(PopoverStateMachine::Action action);
    void present(bool inZone);
    void placeArrow(const QRect& frame);
    // Where the icon is, or the last press on it; none before any press.
    std::optional<QRectF> anchor() const;
    bool canAttach() const { return hasTray() && anchor().has_value(); }
    // A popover is frameless and kept out of taskbars; without a tray, an ordinary window.
    void applyWindowKind();
    void bringUp();
    QRectF availableArea(const QRectF& anchor) const;
    void animateTo(const QRect& frame);

    StatusItem* statusItem_;
    std::unique_ptr<ArrowWindow> arrowWindow_;
    std::unique_ptr<GlobalPressMonitor> pressMonitor_;
    QElapsedTimer sinceOutsideClose_;
    PopoverStateMachine machine_;
    QVBoxLayout* layout_;
    QPointer<ViewController> contentView_;
    QPointer<QPropertyAnimation> animation_;
    QColor backgroundColor_;
    bool controlsHidden_ = true;
    // A press on the background: the pointer's offset from the window's corner.
    std::optional<QPoint> pressOffset_;
    bool dragging_ = false;
};

} // namespace tolvane
