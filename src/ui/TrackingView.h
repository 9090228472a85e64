#pragma once

#include "base/ReplaySubject.h"
#include "base/Subject.h"

#include <QWidget>

namespace tolvane {

// A widget that reports presses and the pointer coming and going. A press is
// kept here: it reaches neither the widgets behind nor the window, so it never
// starts a window move. Tab reaches it, and Space, Return or Enter press it.
class TrackingView : public QWidget {
public:
    explicit TrackingView(QWidget* parent = nullptr);

    // Each press, with the view pressed.
    const Subject<TrackingView*>& mouseDownSubject() const { return mouseDownSubject_; }
    // True when the pointer entered, false when it left; a new subscriber
    // first receives the last value.
    const ReplaySubject<bool>& mouseEnteredSubject() const { return mouseEnteredSubject_; }

    // While false the view reports nothing, and still keeps presses to itself.
    bool active() const { return active_; }
    void setActive(bool active) { active_ = active; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Subject<TrackingView*> mouseDownSubject_;
    ReplaySubject<bool> mouseEnteredSubject_;
    bool active_ = true;
};

} // namespace tolvane
