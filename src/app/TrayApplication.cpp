#include "app/TrayApplication.h"

#include "app/CommandLine.h"

#include <QApplication>

#include <cstdio>

namespace tolvane {

int TrayApplication::run(int argc, char** argv, const SingleInstance::Request& request)
{
    SingleInstance instance;
    if (instance.forward(request))
        return 0;
    if (!CommandLine::hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "tolvane: no display to show the tray application on; the terminal "
                             "commands work without one (try --help).\n");
        return 2;
    }
    QApplication application(argc, argv);
    switch (instance.claim(request)) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::Alone:
    case SingleInstance::Outcome::Listening:
        break;
    }
    std::fprintf(stderr, "tolvane: the tray application is not part of this build yet; try --help.\n");
    return 2;
}

} // namespace tolvane
