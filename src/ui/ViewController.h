#pragma once

#include <QWidget>

namespace tolvane {

// The content of the popover, which hears when the window is about to appear
// (before it is placed, so a new size is placed at once).
class ViewController : public QWidget {
public:
    using QWidget::QWidget;
    virtual void viewWillAppear() {}
};

} // namespace tolvane
