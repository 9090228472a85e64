#include "ui/NamedImage.h"

#include <QFile>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <map>
#include <string>

namespace tolvane {

std::shared_ptr<QSvgRenderer> NamedImage::renderer(std::string_view name)
{
    static std::map<std::string, std::shared_ptr<QSvgRenderer>, std::less<>> loaded;
    if (auto found = loaded.find(name); found != loaded.end())
        return found->second;
    const QString path = QStringLiteral(":/images/") + QString::fromUtf8(name.data(), qsizetype(name.size()))
        + QStringLiteral(".svg");
    std::shared_ptr<QSvgRenderer> renderer;
    if (QFile::exists(path)) {
        renderer = std::make_shared<QSvgRenderer>(path);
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

QIcon NamedImage::trayIcon(bool darkPanel)
{
    return iconAt(darkPanel ? kTrayIconForDarkPanel : kTrayIconForLightPanel,
                  {kTrayScales[0], kTrayScales[1], kTrayScales[2]});
}

} // namespace tolvane
