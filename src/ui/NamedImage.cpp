/*
 * Loads each named SVG once from the resources and keeps its renderer for the program's life,
 * caching misses as null too; size, pixmap, icon and the tray functions all draw through that
 * cache. trayImage scales the tray picture by half steps and shifts it so its painted part stays
 * inside the image, and trayIcon collects it at each tray scale.
 */
#include "ui/NamedImage.h"

#include <QFile>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace tolvane {

std::shared_ptr<QSvgRenderer> NamedImage::renderer(std::string_view name)
{
    // The transparent comparator lets find take the string_view without building a std::string.
    static std::map<std::string, std::shared_ptr<QSvgRenderer>, std::less<>> loaded;
    if (auto found = loaded.find(name); found != loaded.end())
        return found->second;
    const QString path = QStringLiteral(":/images/") + QString::fromUtf8(name.data(), qsizetype(name.size()))
        + QStringLiteral(".svg");
    std::shared_ptr<QSvgRenderer> renderer;
    if (QFile::exists(path)) {
        renderer = std::make_shared<QSvgRenderer>(path);
        // An unparsable file is cached as null, like a missing one, so it is not read again.
        if (!renderer->isValid())
            renderer.reset();
    }
    loaded.emplace(std::string(name), renderer);
    return renderer;
}

QSize NamedImage::size(std::string_view name)
{
    auto image = renderer(name);
    return image ? image->defaultSize() : QSize();
}

QPixmap NamedImage::pixmap(std::string_view name, qreal devicePixelRatio)
{
    auto image = renderer(name);
    if (!image)
        return {};
    const QSize logical = image->defaultSize();
    // For example a 22 × 22 picture at ratio 2 gets a 44 × 44 buffer; with the ratio set, painting
    // in logical units fills all of it.
    QPixmap pixmap(logical * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    image->render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)));
    return pixmap;
}

namespace {

QIcon iconAt(std::string_view name, std::initializer_list<qreal> ratios)
{
    QIcon icon;
    for (qreal ratio : ratios) {
        auto picture = NamedImage::pixmap(name, ratio);
        if (!picture.isNull())
            icon.addPixmap(picture);
    }
    return icon;
}

} // namespace

QIcon NamedImage::icon(std::string_view name)
{
    return iconAt(name, {1.0, 2.0});
}

bool NamedImage::isTemplate(std::string_view name)
{
    return name.ends_with("Template");
}

QImage NamedImage::trayImage(bool darkPanel, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto picture = renderer(darkPanel ? kTrayIconForDarkPanel : kTrayIconForLightPanel);
    if (!picture)
        return image;
    const QSize units = picture->defaultSize();
    // Examples with 22 units: size 33 gives round(3)/2 = 1.5; size 16 gives round(1.45)/2 = 0.5,
    // raised to 1.
    const double scale = std::max(1.0, std::round(2.0 * size / units.width()) / 2);
    // Centred on whole pixels; where its margin does not fit, the painted part is kept inside.
    auto offset = [&](double extent, double paintedFrom, double paintedTo) {
        // For size 16 at scale 1, across: floor(-3) = -3, raised to -2, capped at 16 - 18 = -2, so
        // painted columns 2 to 18 land on 0 to 16; down: -3 is capped at 16 - 20 = -4, so rows 4
        // to 20 land on 0 to 16.
        double at = std::floor((size - extent * scale) / 2);
        at = std::max(at, -paintedFrom * scale);
        at = std::min(at, size - paintedTo * scale);
        return at;
    };
    const QRectF painted = kTrayIconPainted;
    QPainter painter(&image);
    picture->render(&painter, QRectF(offset(units.width(), painted.left(), painted.right()),
                                     offset(units.height(), painted.top(), painted.bottom()),
                                     units.width() * scale, units.height() * scale));
    return image;
}

QIcon NamedImage::trayIcon(bool darkPanel)
{
    QIcon icon;
    for (qreal scale : kTrayScales) {
        // The pixel size comes from the light-panel picture's width for both shades: 22 units at
        // 1.5 gives 33 pixels, which the ratio then reports as 22 logical.
        const int units = size(kTrayIconForLightPanel).width();
        QPixmap picture = QPixmap::fromImage(trayImage(darkPanel, int(std::lround(units * scale))));
        picture.setDevicePixelRatio(scale);
        icon.addPixmap(picture);
    }
    return icon;
}

} // namespace tolvane
