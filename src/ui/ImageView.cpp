#include "ui/ImageView.h"

#include "ui/NamedImage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tolvane {

ImageView::ImageView(std::string_view imageName, QWidget* parent) : QWidget(parent)
{
    setImageName(imageName);
}

void ImageView::setImageName(std::string_view imageName)
{
    imageName_ = std::string(imageName);
    setFixedSize(NamedImage::size(imageName_));
    update();
}

QSize ImageView::sizeHint() const
{
    return NamedImage::size(imageName_);
}

void ImageView::paintEvent(QPaintEvent*)
{
    if (auto image = NamedImage::renderer(imageName_)) {
        QPainter painter(this);
        image->render(&painter, QRectF(rect()));
    }
}

} // namespace tolvane
