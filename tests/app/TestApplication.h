#pragma once

#include <QApplication>

namespace tolvane::test {

// The one application object of a test program that shows widgets
// (offscreen), made on first use and destroyed when the tests end, before
// anything it uses goes away.
QApplication& testApplication();

} // namespace tolvane::test
