#include "app/TrayApplication.h"

#include "app/AppDelegate.h"
#include "app/DesktopRoute.h"
#include "app/TrayStatusItem.h"
#include "base/MainQueue.h"
#include "platform/QtMainQueue.h"
#include "ui/DarkFusionStyle.h"
#include "ui/InterfaceSeams.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>

namespace tolvane {

int TrayApplication::run(int argc, char** argv, const SingleInstance::Request& request)
{
    SingleInstance instance;
    if (instance.forward(request))
        return 0;
    if (!DesktopRoute::displayAvailable() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "tolvane: no display to show the tray application on; the terminal "
                             "commands work without one (try --help).\n");
        return 2;
    }
    // A Wayland client cannot place its windows: prefer X11 through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setDesktopFileName(QStringLiteral("io.tolvane.Tolvane"));
    // Closing the popover or a dialog never ends the application; only Quit does.
    QApplication::setQuitOnLastWindowClosed(false);
    switch (instance.claim(request)) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::Alone:
    case SingleInstance::Outcome::Listening:
        break;
    }
    MainQueue::install(std::make_shared<QtMainQueue>());
    DarkFusionStyle::apply();
    InterfaceSeams::install();

    int status = 0;
    {
        std::unique_ptr<StatusItem> statusItem;
        if (QSystemTrayIcon::isSystemTrayAvailable())
            statusItem = std::make_unique<TrayStatusItem>();
        AppDelegate delegate(std::move(statusItem));
        instance.onRequest = [&delegate](const SingleInstance::Request& later) { delegate.handle(later); };
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        // This start's own request; a bare start shows nothing until the icon is pressed.
        delegate.handle(request.kind == SingleInstance::Request::Kind::Show ? SingleInstance::Request{} : request);
        status = application.exec();
        instance.onRequest = nullptr;
    }
    MainQueue::install(nullptr);
    return status;
}

} // namespace tolvane
