// The tray item as a StatusNotifierItem host meets it: a host of the test's
// own on a private bus registers it, reads it, clicks it and uses its menu.
#include "app/DBusMenuExporter.h"
#include "app/StatusNotifierItem.h"
#include "app/TrayStatusItem.h"
#include "TestApplication.h"
#include "base/Localized.h"
#include "platform/Defaults.h"
#include "settings/PreferenceKeys.h"
#include "support/FakeStatusNotifierHost.h"
#include "support/PrivateSessionBus.h"
#include "support/ScopedEnvironment.h"
#include "ui/ArrowWindow.h"
#include "ui/MenuWindow.h"
#include "ui/NamedImage.h"
#include "ui/UiSession.h"
#include "support/Skip.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The content view's only override is a fixed 300×362 size hint; the placement checks below take
// the popover's size from window->size() rather than from these numbers.
class Content : public ViewController {
public:
    QSize sizeHint() const override { return {300, 362}; }
};

// Turns the std::string from Localized::text into a QString, so labels read from the exported menu
// and from QActions can be compared with the strings the application shows.
QString text(const char* key)
{
    return QString::fromStdString(Localized::text(key));
}

// The renderings in an IconPixmap value (ARGB32 in network byte order), as images.
std::vector<QImage> pixmapImages(const QVariant& value)
{
    // Reads an array of (width, height, bytes) structures and unpacks each pixel from A,R,G,B byte
    // order. For example, the bytes FF 10 20 30 become qRgba(0x10, 0x20, 0x30, 0xFF).
    std::vector<QImage> images;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // A byte array of the wrong length is reported here. The inner loop's bound stops at the
        // last whole pixel present, so a short array is never read past its end.
        EXPECT_EQ(bytes.size(), width * height * 4);
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width && (y * width + x) * 4 + 3 < bytes.size(); ++x) {
                const auto* pixel = reinterpret_cast<const uchar*>(bytes.constData()) + (y * width + x) * 4;
                image.setPixel(x, y, qRgba(pixel[1], pixel[2], pixel[3], pixel[0]));
            }
        images.push_back(image);
    }
    argument.endArray();
    return images;
}

// The ToolTip value is a structure of an icon name, an array of pixmaps, a title and a body. The
// pixmaps are read and thrown away only to move the argument on to the title, which is all the
// test compares.
QString toolTipTitle(const QVariant& value)
{
    const auto argument = value.value<QDBusArgument>();
    QString icon, title, body;
    argument.beginStructure();
    argument >> icon;
    argument.beginArray();
    while (!argument.atEnd()) {
        argument.beginStructure();
        int w, h;
        QByteArray bytes;
        argument >> w >> h >> bytes;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> body;
    argument.endStructure();
    return title;
}

class TrayStatusItemTest : public ::testing::Test {
protected:
    // testApplication() runs before any D-Bus or widget work. When the private bus failed to
    // start, the constructor returns with appBus and host empty, so every test checks bus.ok() and
    // skips before it dereferences them.
    TrayStatusItemTest()
    {
        testApplication();
        if (!bus.ok())
            return;
        // The connection is named "tolvane"; the destructor disconnects it by that same name.
        appBus.emplace(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("tolvane")));
        host.emplace(bus.address());
    }
    ~TrayStatusItemTest() override
    {
        // The window is built with item.get(), so it is destroyed before the item. Both go before
        // the host, and the named connection is closed last, after everything that used it is
        // gone.
        window.reset();
        item.reset();
        host.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tolvane"));
    }

    // The application's wiring of the icon to its popover and menu.
    void makeItem()
    {
        // The item must exist before the window, which takes a pointer to it. The context menu is
        // the window's own options QMenu, which is the menu the tests later see both shown locally
        // and exported over DBusMenu.
        item = std::make_unique<TrayStatusItem>(*appBus);
        item->setImage("icone-menu-Template");
        window = std::make_unique<MenuWindow>(item.get());
        window->setContentView(new Content);
        item->onPress = [this] { window->togglePopover(); };
        item->setContextMenu(window->optionsMenu().menu());
    }

    // Processes events until the predicate holds, returning false if it still fails after 5000 ms.
    bool eventually(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

    UiSession session;
    // This must be declared before sessionBus, whose initializer reads bus.ok() and bus.address(),
    // because members are constructed in declaration order.
    PrivateSessionBus bus;
    // No call may reach the desktop's own bus.
    ScopedEnvironment sessionBus{"DBUS_SESSION_BUS_ADDRESS",
                                 (bus.ok() ? bus.address() : std::string("unix:path=/nonexistent")).c_str()};
    // Empty when the private bus could not start.
    std::optional<QDBusConnection> appBus;
    std::optional<FakeStatusNotifierHost> host;
    std::unique_ptr<TrayStatusItem> item;
    std::unique_ptr<MenuWindow> window;
};

} // namespace

TEST_F(TrayStatusItemTest, HostReadsTheItemClicksItAndUsesItsMenu)
{
    if (!bus.ok())
        TOLVANE_SKIP() << "no dbus-daemon";
    // The host starts before the item is made, so a watcher is already present when the item comes
    // up and it registers at once instead of falling back to Qt's icon.
    ASSERT_TRUE(host->start());
    makeItem();
    ASSERT_TRUE(eventually([&] { return host->registrations().size() == 1; }));
    const QString service = host->registrations().front();
    EXPECT_TRUE(item->isShown());
    EXPECT_EQ(item->trayIcon(), nullptr) << "Qt's own item would show a second icon";

    // What a panel reads to draw the icon.
    EXPECT_EQ(host->itemProperty(service, QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(host->itemProperty(service, QStringLiteral("Id")).toString(), QStringLiteral("tolvane"));
    EXPECT_EQ(host->itemProperty(service, QStringLiteral("Title")).toString(), QStringLiteral("Tolvane"));
    EXPECT_EQ(host->itemProperty(service, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(host->itemProperty(service, QStringLiteral("IconName")).toString(), QStringLiteral("io.tolvane.Tolvane"));
    // The tray icon's own renderings, crisp at each size, as the XEmbed icon shows them.
    const auto pixmaps = pixmapImages(host->itemProperty(service, QStringLiteral("IconPixmap")));
    ASSERT_EQ(pixmaps.size(), 6u);
    for (size_t i = 0; i < pixmaps.size(); ++i) {
        // The sizes are listed in the order the property's renderings arrive, so index i pairs
        // each rendering with its expected size.
        const int size = std::array{16, 22, 24, 32, 48, 64}[i];
        EXPECT_EQ(pixmaps[i], NamedImage::trayImage(true, size).convertToFormat(QImage::Format_ARGB32)) << size;
    }
    item->setToolTip("Tolvane — 2 libraries in use elsewhere");
    EXPECT_EQ(toolTipTitle(host->itemProperty(service, QStringLiteral("ToolTip"))), QString::fromUtf8("Tolvane — 2 libraries in use elsewhere"));
    const QString menuPath = host->itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    EXPECT_EQ(menuPath, QString::fromLatin1(DBusMenuExporter::kPath));

    // A click on a panel at the top: the popover hangs under that point.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The click is 500 px right of the available area's left edge, on its top edge, as a top panel
    // would report it.
    const QPoint click(available.left() + 500, available.top());
    EXPECT_EQ(host->activate(service, click.x(), click.y()).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(eventually([&] { return window->isVisible(); }));
    const auto expected = PopoverGeometry::attachedPlacement(
        PopoverGeometry::anchorForPointer(QPointF(click), QRectF(available)), QSizeF(window->size()), QRectF(available));
    EXPECT_EQ(window->state(), PopoverStateMachine::State::Attached);
    EXPECT_EQ(window->geometry(), expected.frame.toRect());
    // The frame hangs 14 px below the click; a click at y = 0 puts the window's top at 14.
    EXPECT_EQ(window->geometry().top(), click.y() + 14);
    EXPECT_TRUE(window->arrowWindow()->isVisible());
    EXPECT_EQ(window->arrowWindow()->geometry(), expected.arrow.toRect());
    EXPECT_EQ(window->arrowWindow()->geometry().center().x(), click.x());
    // Remembered for the next start, whose first popover has no click yet.
    EXPECT_EQ(Defaults::shared()->stringForKey(PreferenceKeys::statusItemAnchor),
              std::to_string(click.x()) + "," + std::to_string(click.y()));

    // The two clicks of a double-click: the popover closes once and stays closed.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    host->activate(service, click.x(), click.y());
    host->activate(service, click.x(), click.y());
    EXPECT_TRUE(eventually([&] { return !window->isVisible(); }));
    // A second toggle would have reopened the popover, so it must still be hidden a moment later.
    QTest::qWait(50);
    EXPECT_FALSE(window->isVisible());

    // The right click: the options menu opens where the host says.
    host->contextMenu(service, 120, 200);
    QMenu* menu = window->optionsMenu().menu();
    ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->pos(), QPoint(120, 200));
    menu->hide();

    // The same menu for hosts that draw it: entries, marks, the submenu, enabled states.
    unsigned revision = 0;
    // The revision is kept, so the later enabled-state change can be shown to raise it.
    const auto layout = host->menuLayout(service, menuPath, &revision);
    ASSERT_FALSE(layout.children.empty());
    EXPECT_EQ(layout.children.front().label(), text("menu.showRecents"));
    EXPECT_EQ(layout.children[1].properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    const auto* deleteCopies = layout.find(text("menu.deleteCopies"));
    ASSERT_NE(deleteCopies, nullptr);
    EXPECT_EQ(deleteCopies->properties.value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
    const bool deleting = Defaults::shared()->boolForKey(PreferenceKeys::deleteTemps);
    EXPECT_EQ(deleteCopies->properties.value(QStringLiteral("toggle-state")).toInt(), deleting ? 1 : 0);
    const auto* destination = layout.find(text("menu.destination"));
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    ASSERT_EQ(destination->children.size(), 3u);
    EXPECT_EQ(destination->children[1].label(), text("menu.destination.movies"));
    // The action is found by its localized text; if several match, the last one is used.
    QAction* updatesItem = nullptr;
    for (QAction* item : window->optionsMenu().menu()->actions()) {
        if (item->text() == text("menu.updates"))
            updatesItem = item;
    }
    ASSERT_NE(updatesItem, nullptr);
    // Disabling the QAction must reach the exported layout under a newer revision, with "enabled"
    // reported as false. The action is re-enabled straight after, so the later steps see the menu
    // as it was.
    updatesItem->setEnabled(false);
    ASSERT_TRUE(eventually([&] {
        unsigned now = 0;
        const auto menu = host->menuLayout(service, menuPath, &now);
        const auto* updates = menu.find(text("menu.updates"));
        return now > revision && updates && updates->properties.value(QStringLiteral("enabled")) == QVariant(false);
    }));
    updatesItem->setEnabled(true);

    // A click from the host changes the preference, and its mark.
    auto deleteMark = [&] {
        return host->menuLayout(service, menuPath)
            .find(text("menu.deleteCopies"))
            ->properties.value(QStringLiteral("toggle-state"));
    };
    // This uses the id from the earlier layout, which relies on entry ids staying the same across
    // layouts.
    EXPECT_EQ(host->menuEvent(service, menuPath, deleteCopies->id, QStringLiteral("clicked")).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_TRUE(eventually([&] { return Defaults::shared()->boolForKey(PreferenceKeys::deleteTemps) != deleting; }));
    EXPECT_TRUE(eventually([&] { return deleteMark() == QVariant(deleting ? 0 : 1); }));
    // Changed elsewhere: the marks follow when the host is about to show the menu.
    Defaults::shared()->setBool(deleting, PreferenceKeys::deleteTemps);
    EXPECT_TRUE(host->menuAboutToShow(service, menuPath, 0));
    EXPECT_EQ(deleteMark(), QVariant(deleting ? 1 : 0));
    EXPECT_FALSE(host->menuAboutToShow(service, menuPath, 0)) << "nothing changed since";

    // "Show Recent Libraries" reaches the window on hosts that only show the menu.
    host->menuEvent(service, menuPath, layout.children.front().id, QStringLiteral("clicked"));
    ASSERT_TRUE(eventually([&] { return window->isVisible(); }));
    EXPECT_EQ(window->state(), PopoverStateMachine::State::Attached);
}

TEST_F(TrayStatusItemTest, ATrayThatStartsLaterGetsTheIconAndOneThatEndsHandsItToXEmbed)
{
    if (!bus.ok())
        TOLVANE_SKIP() << "no dbus-daemon";
    // No host was started, so no watcher exists when the item is made.
    makeItem();
    // No watcher: Qt's XEmbed icon waits for a tray (there is none offscreen).
    EXPECT_TRUE(host->registrations().isEmpty());
    ASSERT_NE(item->trayIcon(), nullptr);
    EXPECT_FALSE(item->isShown());
    // The same renderings as the item's: the tray icon at 1×, 1.5× and 2×.
    for (int size : {22, 33, 44})
        EXPECT_EQ(item->trayIcon()->icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
                  NamedImage::trayImage(true, size).convertToFormat(QImage::Format_ARGB32))
            << size;

    // The panel starts after Tolvane, as at login.
    ASSERT_TRUE(host->start());
    ASSERT_TRUE(eventually([&] { return host->registrations().size() == 1; }));
    EXPECT_TRUE(item->isShown());
    EXPECT_EQ(item->trayIcon(), nullptr);

    // It ends, and comes back.
    host->stop();
    ASSERT_TRUE(eventually([&] { return item->trayIcon() != nullptr; }));
    ASSERT_TRUE(host->start());
    // The host's list now holds two entries, one from each start, showing that the item registered
    // again after the restart and dropped its fallback icon.
    ASSERT_TRUE(eventually([&] { return host->registrations().size() == 2 && item->trayIcon() == nullptr; }));
}

TEST_F(TrayStatusItemTest, WithoutAnyKnownPlaceThePopoverStandsFreeInTheMiddleWithItsButtons)
{
    if (!bus.ok())
        TOLVANE_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(host->start());
    makeItem();
    // With no click in this test, the popover opens Detached, centred on the available area, with
    // its controls shown and no arrow.
    window->showDetachableWindow();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->state(), PopoverStateMachine::State::Detached);
    EXPECT_FALSE(window->controlsHidden());
    EXPECT_FALSE(window->arrowWindow()->isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry().center(), available.center());
    window->closeDetachableWindow();

    // A place that an earlier start remembered.
    window.reset();
    item.reset();
    // The stored value uses the "x,y" form recorded after a click, so an x of 300 must put the
    // arrow's centre at 300.
    Defaults::shared()->setObject("300,0", PreferenceKeys::statusItemAnchor);
    makeItem();
    window->showDetachableWindow();
    EXPECT_EQ(window->state(), PopoverStateMachine::State::Attached);
    EXPECT_EQ(window->arrowWindow()->geometry().center().x(), 300);
}
