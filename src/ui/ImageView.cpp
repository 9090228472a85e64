/*
 * Shows a named vector picture stretched to fill the widget. The widget's fixed size follows the
 * picture's natural size or, after scaleToHeight, that size scaled to the given height.
 */
#include "ui/ImageView.h"

#include "ui/NamedImage.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace tolvane {

ImageView::ImageView(std::string_view imageName, QWidget* parent) : QWidget(parent)
{
    setImageName(imageName);
}

void ImageView::setImageName(std::string_view imageName)
{
    imageName_ = std::string(imageName);
    setFixedSize(sizeHint());
    update();
}

void ImageView::scaleToHeight(int height)
{
    height_ = height;
    setFixedSize(sizeHint());
}

QSize ImageView::sizeHint() const
{
    const QSize natural = NamedImage::size(imageName_);
    // A zero or negative height, or an empty natural size, keeps the natural size; this also
    // avoids a division by zero.
    if (height_ <= 0 || natural.isEmpty())
        return natural;
    // The width keeps the proportions, rounded: a 40×20 picture at height 30 becomes 60×30.
    return {int(std::lround(double(natural.width()) * height_ / natural.height())), height_};
}

void ImageView::paintEvent(QPaintEvent*)
{
    if (auto image = NamedImage::renderer(imageName_)) {
        QPainter painter(this);
        image->render(&painter, QRectF(rect()));
    }
}

} // namespace tolvane
