#pragma once

#include <QApplication>

namespace tolvane::test {

// The one application object of a test program that shows widgets
// (offscreen). Never destroyed, so nothing outlives it at exit.
inline QApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "tolvane_app_test";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

} // namespace tolvane::test
