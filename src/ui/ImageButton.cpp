/*
 * Paints a named vector picture centred in a focusable button, swapping to the pressed picture
 * while the button is down. It records the modifier keys of each click, whether a mouse release,
 * Return, Enter or Space triggered it, so that listeners can read them.
 */
#include "ui/ImageButton.h"

#include "ui/FocusRing.h"
#include "ui/NamedImage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace tolvane {

ImageButton::ImageButton(std::string imageName, std::string pressedImageName, QWidget* parent)
    : QAbstractButton(parent), imageName_(std::move(imageName)), pressedImageName_(std::move(pressedImageName))
{
    // A click leaves the focus where it was; Tab reaches the button.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    FocusRing::attach(this);
}

QSize ImageButton::sizeHint() const
{
    return NamedImage::size(imageName_);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Stored before the base class runs, because the base class emits the click; listeners that
    // read clickModifiers then see this release's keys.
    clickModifiers_ = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
}

void ImageButton::keyPressEvent(QKeyEvent* event)
{
    clickModifiers_ = event->modifiers();
    // Return and Enter click at once on press. Auto-repeat is skipped, so holding the key gives a
    // single click.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ImageButton::keyReleaseEvent(QKeyEvent* event)
{
    // Space clicks on release in QAbstractButton, so its modifiers are taken from the release too.
    if (event->key() == Qt::Key_Space)
        clickModifiers_ = event->modifiers();
    QAbstractButton::keyReleaseEvent(event);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (auto image = NamedImage::renderer(shownImageName())) {
        const QSizeF size = image->defaultSize();
        // The picture is drawn at its own size and centred: a 20×16 picture in a 30×30 button sits
        // at (5, 7). A smaller button crops the picture at its edges.
        const QRectF place(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        image->render(&painter, place);
    }
}

} // namespace tolvane
