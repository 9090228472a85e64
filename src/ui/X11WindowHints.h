#pragma once

class QWidget;

namespace tolvane {

// What window managers and panels read from our windows under X11; nothing
// elsewhere.
class X11WindowHints {
public:
    // Keeps a window out of taskbars and pagers. Call before it is mapped
    // (its show event): window managers drop the state when it is hidden.
    static void skipTaskbarAndPager(QWidget* window);
};

} // namespace tolvane
