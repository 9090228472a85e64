#include "ui/ImageButton.h"

#include "ui/NamedImage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tolvane {

ImageButton::ImageButton(std::string imageName, std::string pressedImageName, QWidget* parent)
    : QAbstractButton(parent), imageName_(std::move(imageName)), pressedImageName_(std::move(pressedImageName))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

QSize ImageButton::sizeHint() const
{
    return NamedImage::size(imageName_);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    if (auto image = NamedImage::renderer(shownImageName())) {
        QPainter painter(this);
        const QSizeF size = image->defaultSize();
        const QRectF place(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        image->render(&painter, place);
    }
}

} // namespace tolvane
