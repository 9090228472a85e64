#include "app/TrayApplication.h"

#include "base/Localized.h"

#include "app/AppDelegate.h"
#include "app/DesktopRoute.h"
#include "app/TrayStatusItem.h"
#include "base/MainQueue.h"
#include "platform/DBusNotifications.h"
#include "platform/QtMainQueue.h"
#include "ui/DarkFusionStyle.h"
#include "ui/InterfaceSeams.h"
#include "ui/NamedImage.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tolvane {

int TrayApplication::run(int argc, char** argv, const SingleInstance::Request& request)
{
    SingleInstance instance;
    if (instance.forward(request))
        return 0;
    if (!DesktopRoute::displayAvailable() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "tolvane: %s\n", Localized::text("cli.noDisplay").c_str());
        return 2;
    }
    // A Wayland client cannot place its windows: prefer X11 through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QtTranslations::install();
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("io.tolvane.Tolvane"));
    // Closing the popover or a dialog never ends the application; only Quit does.
    QApplication::setQuitOnLastWindowClosed(false);
    switch (instance.claim(request)) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::Refused:
        std::fprintf(stderr, "tolvane: %s\n", Localized::text("cli.notTaken").c_str());
        return 1;
    case SingleInstance::Outcome::Alone:
    case SingleInstance::Outcome::Listening:
        break;
    }
    MainQueue::install(std::make_shared<QtMainQueue>());
    DarkFusionStyle::apply();
    InterfaceSeams::install();

    std::unique_ptr<AppDelegate> delegate;
    std::vector<SingleInstance::Request> early;
    instance.onRequest = [&delegate, &early](const SingleInstance::Request& later) {
        if (delegate)
            delegate->handle(later);
        else
            early.push_back(later);
    };
    // Every window of ours carries the application's icon, which taskbars and pagers show.
    QIcon applicationIcon;
    for (int size : {16, 24, 32, 48, 64, 128})
        applicationIcon.addPixmap(QPixmap::fromImage(
            NamedImage::pixmap("AppIcon", size / qreal(NamedImage::size("AppIcon").width())).toImage()));
    QApplication::setWindowIcon(applicationIcon);

    // Made whether or not a tray shows it yet: a tray that starts later (Tolvane's autostart
    // before the panel) still gets the icon.
    auto trayItem = std::make_unique<TrayStatusItem>(QDBusConnection::sessionBus());
    AppDelegate::showStatusItem(*trayItem);
    const auto notifications = std::make_shared<DBusNotifications>();
    // Without a notification service the tray's own message says it; the library can then
    // be opened from the list, so the notice answers no action.
    TrayStatusItem* tray = trayItem.get();
    notifications->setFallback([tray](const Notifications::Notice& notice, const Notifications::ActionHandler& onAction) {
        tray->showMessage(QString::fromStdString(notice.title), QString::fromStdString(notice.body));
        if (onAction)
            onAction({});
    });
    std::unique_ptr<StatusItem> statusItem = std::move(trayItem);
    Notifications::setShared(notifications);
    // Nothing of the launch shows before the icon: the tray embeds it while the loop turns, then
    // the launch runs in its order, and requests from later starts wait for it.
    QTimer::singleShot(0, &application, [&] {
        delegate = std::make_unique<AppDelegate>(std::move(statusItem));
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        // This start's own request; a bare start shows nothing until the icon is pressed.
        delegate->handle(request.kind == SingleInstance::Request::Kind::Show ? SingleInstance::Request{} : request);
        for (const SingleInstance::Request& later : std::exchange(early, {}))
            delegate->handle(later);
    });
    const int status = application.exec();
    instance.onRequest = nullptr;
    // The fallback shows its message on the delegate's tray icon: no notice after the delegate.
    Notifications::setShared(nullptr);
    delegate.reset();
    MainQueue::install(nullptr);
    return status;
}

} // namespace tolvane
