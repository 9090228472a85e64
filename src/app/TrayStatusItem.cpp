#include "app/TrayStatusItem.h"

#include "ui/NamedImage.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>

namespace tolvane {

TrayStatusItem::TrayStatusItem()
{
    QObject::connect(&trayIcon_, &QSystemTrayIcon::activated, &trayIcon_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A quick second press arrives as a double-click: it toggles again.
                         if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
                             return;
                         // Read now: the pointer stands in for an icon whose place the tray keeps to itself.
                         lastPress_ = QCursor::pos();
                         if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)
                             return;
                         if (onPress)
                             onPress();
                     });
}

void TrayStatusItem::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    refreshIcon();
}

void TrayStatusItem::setImage(std::string_view name)
{
    imageName_ = std::string(name);
    refreshIcon();
    trayIcon_.show();
}

void TrayStatusItem::setContextMenu(QMenu* menu)
{
    trayIcon_.setContextMenu(menu);
}

void TrayStatusItem::refreshIcon()
{
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap canvas(QSize(kIconSize, kIconSize) * ratio);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        if (highlighted_) {
            // The pressed look: a soft plate behind the picture, readable on light and dark panels.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(128, 128, 128, 110));
            painter.drawRoundedRect(QRectF(0, 0, kIconSize, kIconSize), kHighlightRadius, kHighlightRadius);
        }
        const QPixmap picture = NamedImage::pixmap(imageName_, ratio);
        if (!picture.isNull()) {
            const QSizeF size = QSizeF(picture.size()) / ratio;
            painter.drawPixmap(QRectF(QPointF((kIconSize - size.width()) / 2, (kIconSize - size.height()) / 2), size),
                               picture, QRectF(picture.rect()));
        }
        painter.end();
        icon.addPixmap(canvas);
    }
    trayIcon_.setIcon(icon);
}

} // namespace tolvane
