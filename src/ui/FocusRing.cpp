/*
 * Draws a rounded accent ring over a widget while the keyboard gave it focus, using a transparent
 * child overlay that watches its target through an event filter. The overlay follows the target's
 * size and shows and raises itself on Tab, Backtab or shortcut focus. It hides on any focus loss.
 * isShown finds the overlay by its object name among the target's direct children.
 */
#include "ui/FocusRing.h"

#include "ui/Palette.h"
#include "ui/PlainToolTip.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QTextDocument>

namespace tolvane {

namespace {

constexpr const char* kRingName = "focusRing";

// Follows its target's size and focus, and paints the ring over its children.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget* target) : QWidget(target), target_(target)
    {
        setObjectName(QString::fromLatin1(kRingName));
        // Clicks fall through to the target, and the overlay never takes focus itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        target->installEventFilter(this);
        setGeometry(target->rect());
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == target_) {
            switch (event->type()) {
            case QEvent::Resize:
                setGeometry(target_->rect());
                break;
            case QEvent::FocusIn: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // Focus from a click or from the program leaves the ring hidden.
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                    || reason == Qt::ShortcutFocusReason) {
                    setGeometry(target_->rect());
                    show();
                    // Raised so that it paints above children added after the overlay.
                    raise();
                }
                break;
            }
            case QEvent::FocusOut:
                hide();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        FocusRing::paint(painter, rect());
    }

private:
    QWidget* target_;
};

} // namespace

void FocusRing::paint(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::accent(), kWidth));
    // The pen is centred on the path, so insetting by half of kWidth (1 px for 2) keeps the whole
    // 2 px stroke inside `rect`.
    const qreal inset = kWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 3, 3);
    painter.restore();
}

void FocusRing::attach(QWidget* target)
{
    // The overlay is a child of `target`, so Qt deletes it along with the target; no pointer to it
    // is kept.
    new RingOverlay(target);
}

bool FocusRing::isShown(const QWidget* target)
{
    // By name: the overlay has no meta-object of its own to tell it by type.
    const auto* ring = target->findChild<QWidget*>(QString::fromLatin1(kRingName), Qt::FindDirectChildrenOnly);
    return ring && ring->isVisible();
}

void FocusRing::describe(QWidget* widget, const QString& text)
{
    PlainToolTip::set(widget, text);
    widget->setAccessibleName(text);
}

} // namespace tolvane
