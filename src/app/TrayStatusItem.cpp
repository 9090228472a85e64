#include "app/TrayStatusItem.h"

#include "app/DBusMenuExporter.h"
#include "app/StatusNotifierItem.h"
#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"
#include "ui/NamedImage.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include <cmath>
#include <cstdio>

namespace tolvane {

namespace {

// Hosts that do not know where the click was send 0, 0.
QPoint orPointer(QPoint at)
{
    return at.isNull() ? QCursor::pos() : at;
}

// Whether the panel is dark, from the screen's pixels in a ring just outside
// the icon, where the tray tells where the icon is (XEmbed, once embedded);
// dark otherwise, as most panels are.
bool panelIsDark(const QRect& icon)
{
    if (!icon.isValid() || icon.isEmpty() || icon.topLeft().isNull())
        return true;
    QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        return true;
    const QRect ring = icon.adjusted(-TrayStatusItem::kPanelSampleMargin, -TrayStatusItem::kPanelSampleMargin,
                                     TrayStatusItem::kPanelSampleMargin, TrayStatusItem::kPanelSampleMargin)
        & screen->geometry();
    const QPoint origin = ring.topLeft() - screen->geometry().topLeft();
    const QImage shot = screen->grabWindow(0, origin.x(), origin.y(), ring.width(), ring.height()).toImage();
    long long lightness = 0, count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!icon.contains(ring.topLeft() + QPoint(x, y))) {
                lightness += qGray(shot.pixel(x, y));
                ++count;
            }
    return count == 0 || lightness / count < 128;
}

} // namespace

TrayStatusItem::TrayStatusItem(const QDBusConnection& bus) : bus_(bus)
{
    if (bus_.isConnected()) {
        notifierItem_ = std::make_unique<StatusNotifierItem>(bus_);
        if (notifierItem_->isExported()) {
            notifierItem_->onActivate = [this](QPoint at) { press(orPointer(at)); };
            notifierItem_->onContextMenu = [this](QPoint at) { openContextMenu(orPointer(at)); };
            notifierItem_->onRegisteredChange = [this](bool registered) { useTrayIcon(!registered); };
            notifierItem_->registerWithWatcher();
        } else {
            notifierItem_.reset();
        }
    }
    // Qt's tray icon asks for a watcher of its own when it is made: it is made only when ours has none.
    if (!notifierItem_ || !notifierItem_->isRegistered())
        useTrayIcon(true);
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::useTrayIcon(bool use)
{
    if (!use) {
        trayIcon_.reset();
        return;
    }
    if (trayIcon_)
        return;
    trayIcon_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(trayIcon_.get(), &QSystemTrayIcon::activated, trayIcon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A double-click is one press: its second click changes nothing.
                         if (reason != QSystemTrayIcon::Trigger)
                             return;
                         if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)
                             return;
                         // The icon's middle where the tray tells; else the pointer stands in for it.
                         const QRect icon = geometry();
                         press(icon.isValid() && !icon.isEmpty() ? icon.center() : QCursor::pos());
                     });
    trayIcon_->setContextMenu(menu_);
    refreshIcon();
    trayIcon_->setToolTip(QString::fromStdString(toolTip_));
    // Shown even without a tray: Qt embeds the icon as soon as one appears.
    if (!imageName_.empty())
        trayIcon_->show();
}

bool TrayStatusItem::isShown() const
{
    if (notifierItem_ && notifierItem_->isRegistered())
        return true;
    return trayIcon_ && QSystemTrayIcon::isSystemTrayAvailable();
}

QRect TrayStatusItem::geometry() const
{
    return trayIcon_ ? trayIcon_->geometry() : QRect();
}

std::optional<QPoint> TrayStatusItem::lastPressPosition() const
{
    if (!lastPress_) {
        lastPress_.emplace();
        int x = 0, y = 0;
        const auto stored = Defaults::shared()->stringForKey(PreferenceKeys::statusItemAnchor);
        if (stored && std::sscanf(stored->c_str(), "%d,%d", &x, &y) == 2)
            lastPress_->emplace(x, y);
    }
    return *lastPress_;
}

void TrayStatusItem::remember(QPoint at)
{
    if (lastPress_ && *lastPress_ == at)
        return;
    lastPress_.emplace(at);
    Defaults::shared()->setObject(std::to_string(at.x()) + "," + std::to_string(at.y()),
                                  PreferenceKeys::statusItemAnchor);
}

void TrayStatusItem::press(QPoint at)
{
    remember(at);
    // Hosts report each click of a double-click: the second changes nothing.
    if (sinceLastPress_.isValid() && sinceLastPress_.elapsed() < QApplication::doubleClickInterval())
        return;
    sinceLastPress_.start();
    if (onPress)
        onPress();
}

void TrayStatusItem::openContextMenu(QPoint at)
{
    remember(at);
    if (menu_)
        menu_->popup(at);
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
    if (trayIcon_)
        trayIcon_->show();
}

void TrayStatusItem::setContextMenu(QMenu* menu)
{
    menu_ = menu;
    if (trayIcon_)
        trayIcon_->setContextMenu(menu);
    menuExporter_.reset();
    if (notifierItem_ && menu) {
        menuExporter_ = std::make_unique<DBusMenuExporter>(bus_, menu);
        notifierItem_->setMenuPath(QString::fromLatin1(DBusMenuExporter::kPath));
    }
}

void TrayStatusItem::setToolTip(const std::string& text)
{
    toolTip_ = text;
    if (trayIcon_)
        trayIcon_->setToolTip(QString::fromStdString(text));
    if (notifierItem_)
        notifierItem_->setToolTip(QString::fromStdString(text));
}

bool TrayStatusItem::showMessage(const QString& title, const QString& body)
{
    if (!trayIcon_ || !trayIcon_->isVisible())
        return false;
    trayIcon_->showMessage(title, body);
    return true;
}

QImage TrayStatusItem::render(int size) const
{
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = double(size) / kIconSize;
    if (highlighted_) {
        // The pressed look: a soft plate behind the picture, readable on light and dark panels.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128, 110));
        painter.drawRoundedRect(QRectF(0, 0, size, size), kHighlightRadius * scale, kHighlightRadius * scale);
    }
    if (NamedImage::isTemplate(imageName_)) {
        painter.drawImage(0, 0, NamedImage::trayImage(darkPanel_, size));
    } else if (const auto renderer = NamedImage::renderer(imageName_)) {
        const QSizeF picture = QSizeF(NamedImage::size(imageName_)) * scale;
        renderer->render(&painter, QRectF(QPointF((size - picture.width()) / 2, (size - picture.height()) / 2), picture));
    }
    painter.end();
    return canvas;
}

void TrayStatusItem::refreshIcon()
{
    darkPanel_ = panelIsDark(geometry());
    // Both trays show the same renderings: the XEmbed icon at the scales desktops use.
    if (trayIcon_) {
        QIcon icon;
        for (qreal scale : NamedImage::kTrayScales)
            icon.addPixmap(QPixmap::fromImage(render(int(std::lround(kIconSize * scale)))));
        trayIcon_->setIcon(icon);
    }
    if (notifierItem_) {
        std::vector<QImage> images;
        for (int size : kPixmapSizes)
            images.push_back(render(size));
        notifierItem_->setIconPixmaps(std::move(images));
    }
}

} // namespace tolvane
